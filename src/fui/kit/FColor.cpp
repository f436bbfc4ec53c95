/*
 * Blends two colours channel by channel, with lightening and darkening as blends towards white or
 * black, and writes colours as text.
 */
#include "fui/kit/FColor.h"

#include <algorithm>
#include <cmath>

namespace FUI {

namespace {
int Channel(int a, int b, double t)
{
    // nearbyint rounds halves to even in the default rounding mode: 127.5 → 128, 126.5 → 126.
    return std::clamp(static_cast<int>(std::nearbyint(a + (b - a) * t)), 0, 255);
}
} // namespace

QColor FColor::Mix(const QColor& a, const QColor& b, double t)
{
    // std::clamp would let NaN through, and converting NaN to int is undefined, so it counts as 0
    // and gives a.
    t = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
    const QRgb x = a.rgba();
    const QRgb y = b.rgba();
    return QColor(Channel(qRed(x), qRed(y), t), Channel(qGreen(x), qGreen(y), t), Channel(qBlue(x), qBlue(y), t),
                  Channel(qAlpha(x), qAlpha(y), t));
}

QColor FColor::Lighten(const QColor& c, double t)
{
    // With equal alpha on both sides Mix leaves it unchanged; black lightened by 0.2 gives 51 in
    // each colour channel.
    QColor white(255, 255, 255, c.alpha());
    return Mix(c, white, t);
}

QColor FColor::Darken(const QColor& c, double t)
{
    QColor black(0, 0, 0, c.alpha());
    return Mix(c, black, t);
}

QString FColor::Text(const QColor& c)
{
    return c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

QString FColor::Css(const QColor& c)
{
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    // Alpha is written as 0 to 255, not as a fraction of 1.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace FUI
