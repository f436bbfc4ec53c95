#include "fui/themes/FThemeStyle.h"

#include "fui/themes/FResources.h"
#include "fui/themes/FTheme.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>

namespace FUI {

namespace {
// The one installed: the application deletes it when another style replaces it.
QPointer<FThemeStyle>& Installed()
{
    static QPointer<FThemeStyle> installed;
    return installed;
}
} // namespace

void FThemeStyle::Install()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || Installed())
        return;
    auto* style = new FThemeStyle(QApplication::style()->name());
    Installed() = style;
    QApplication::setStyle(style);
}

void FThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox || !option || !painter || !FTheme::IsDark())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(FResources::App().Color(QStringLiteral("InkSoft"), QColor(Qt::gray)), 1));
    painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
}

} // namespace FUI
