#pragma once

#include <QColor>

namespace FUI {

// Mixing of colours with alpha, red, green and blue channels.
class FColor {
public:
    FColor() = delete;

    // t clamped to [0, 1]; each channel a + (b - a) × t, rounded to the nearest integer, ties to even.
    static QColor Mix(const QColor& a, const QColor& b, double t);
    // Towards white / black, keeping the alpha of c.
    static QColor Lighten(const QColor& c, double t);
    static QColor Darken(const QColor& c, double t);

    // "#rrggbb" or, with alpha, "#aarrggbb" as Qt writes it; a style sheet's "rgba(r, g, b, a)" form.
    static QString Text(const QColor& c);
    static QString Css(const QColor& c);
};

} // namespace FUI
