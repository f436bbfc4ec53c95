#pragma once

#include "fui/dialogs/FAsync.h"
#include "fui/dialogs/FDialogKind.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

class QWidget;

namespace FUI {

class FDialogBox;

// Message dialogs, shown window-modal over the window that holds the control and completed when the user is
// done; nothing blocks the UI thread. Without a shown window around the control the calls throw
// std::logic_error("FDialog: the control is not in a window yet"). Empty titles and labels take the
// library's defaults (English, through FLang).
class FDialog {
public:
    FDialog() = delete;

    static FAsync<void> Info(QWidget* control, const QString& message, const QString& title = QString());
    static FAsync<void> Warning(QWidget* control, const QString& message, const QString& title = QString());
    // With a failure: logged first as an error with the message; the text shown is the message, a blank line
    // and the failure's message; a "Details" expander holds its full text.
    static FAsync<void> Error(QWidget* control, const QString& message, const std::exception* failure = nullptr,
                              const QString& title = QString());
    // True when the second button (the ok label) was pressed.
    static FAsync<bool> Confirm(QWidget* control, const QString& message, const QString& title = QString(),
                                const QString& okLabel = QString());
    // The entered text (empty when none) after OK; none when cancelled.
    static FAsync<std::optional<QString>> Ask(QWidget* control, const QString& message,
                                              const QString& title = QString(),
                                              const QString& initial = QString());
    // The index of the pressed button, -1 when closed otherwise.
    static FAsync<int> Choose(QWidget* control, FDialogKind kind, const QString& title, const QString& message,
                              const QStringList& buttons);
    // Shows a dialog box over the control's window; it is deleted after it closed.
    static FAsync<int> Show(QWidget* control, FDialogBox* dialog);

    // The shown window that holds the control; throws std::logic_error(who + ": the control is not in a
    // window yet") without one.
    static QWidget* Owner(QWidget* control, const char* who);
};

} // namespace FUI
