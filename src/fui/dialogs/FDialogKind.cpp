/*
 * Maps a dialog kind to the character and the color of its sign.
 */
#include "fui/dialogs/FDialogKind.h"

namespace FUI {

QString FDialogKindSign(FDialogKind kind)
{
    switch (kind) {
    case FDialogKind::Info:
        return QStringLiteral("i");
    case FDialogKind::Warning:
        return QStringLiteral("!");
    case FDialogKind::Error:
        return QString(QChar(0x00D7));
    case FDialogKind::Question:
        break;
    }
    // Question ends here, as would a value outside the enum. With no default label, compilers can
    // warn when a new kind is not handled.
    return QStringLiteral("?");
}

QColor FDialogKindColor(FDialogKind kind)
{
    switch (kind) {
    case FDialogKind::Warning:
        return QColor(0xe8, 0x89, 0x0c);
    case FDialogKind::Error:
        return QColor(0xe0, 0x31, 0x31);
    case FDialogKind::Info:
    case FDialogKind::Question:
        break;
    }
    return QColor(0x1c, 0x7e, 0xd6);
}

} // namespace FUI
