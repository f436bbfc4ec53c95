#pragma once

#include "fui/themes/FResources.h"

#include <QColor>
#include <QRgb>
#include <QString>

namespace FUI {

class FResources;

// A table of named colours with one value for the light and one for the dark theme, put into the
// application's theme-dependent resources (FResources) so that everything bound to a key follows the theme.
class FThemes {
public:
    // The library's own colours: Back, Panel, Ink, InkSoft, Border, Bar, Tree, StatusBar, StatusInk,
    // ChartBack, ChartGrid, ChartInk, Highlight, Warning (text that tells of a fault, readable on Bar and Panel).
    static FThemes Standard();

    // Colour texts are "#" and six hexadecimal digits; throws std::invalid_argument for any other text.
    FThemes& Color(const QString& key, const QString& light, const QString& dark);
    // 32-bit colours 0xAARRGGBB.
    FThemes& Color(const QString& key, QRgb light, QRgb dark);

    // Merges the light table into the resources' light one and the dark into the dark one.
    void Put(FResources& resources) const;
    void Put() const; // into FResources::App()

    const FResources::Table& Light() const { return light_; }
    const FResources::Table& Dark() const { return dark_; }

    // "#rrggbb" → opaque colour; throws std::invalid_argument("bad colour «text»") otherwise.
    static QColor Parse(const QString& text);

private:
    FResources::Table light_;
    FResources::Table dark_;
};

} // namespace FUI
