#pragma once

#include <QColor>
#include <QString>

namespace FUI {

// The round sign at the left of a dialog.
enum class FDialogKind { Info = 0, Warning = 1, Error = 2, Question = 3 };

// "i" #1c7ed6, "!" #e8890c, "×" #e03131, "?" #1c7ed6.
QString FDialogKindSign(FDialogKind kind);
QColor FDialogKindColor(FDialogKind kind);

} // namespace FUI
