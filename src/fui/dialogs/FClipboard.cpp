/*
 * Puts text on the system clipboard and reads it back, after checking through FDialog::Owner that
 * the control sits in a shown window.
 */
#include "fui/dialogs/FClipboard.h"

#include "fui/dialogs/FDialog.h"

#include <QClipboard>
#include <QGuiApplication>

namespace FUI {

void FClipboard::SetText(QWidget* control, const QString& text)
{
    FDialog::Owner(control, "FClipboard");
    QGuiApplication::clipboard()->setText(text);
}

QString FClipboard::Text(QWidget* control)
{
    FDialog::Owner(control, "FClipboard");
    return QGuiApplication::clipboard()->text();
}

} // namespace FUI
