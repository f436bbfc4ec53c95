#include "fui/dialogs/FClipboard.h"

#include "fui/dialogs/FDialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace FUI {

void FClipboard::SetText(QWidget* control, const QString& text)
{
    FDialog::Owner(control, "FClipboard");
    QGuiApplication::clipboard()->setText(text);
}

void FClipboard::SetTextAndHtml(QWidget* control, const QString& text, const QString& html)
{
    FDialog::Owner(control, "FClipboard");
    auto* dati = new QMimeData;
    dati->setText(text);
    dati->setHtml(html);
    QGuiApplication::clipboard()->setMimeData(dati); // the clipboard takes it over
}

QString FClipboard::Text(QWidget* control)
{
    FDialog::Owner(control, "FClipboard");
    return QGuiApplication::clipboard()->text();
}

} // namespace FUI
