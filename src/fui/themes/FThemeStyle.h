#pragma once

#include <QProxyStyle>

namespace FUI {

// The application's style over the base style the application chose (Fusion): what the base style draws
// too faintly for the theme in effect is drawn again here. Today the outline of a check box (an unchecked one is nothing else),
// which on the dark panels (the base style darkens the window colour for it) is all but invisible; it is
// drawn in the theme's "InkSoft" colour. UI thread only.
class FThemeStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    // Puts this style over the application's style unless it is already there (once more after the
    // application set a style of its own). Nothing without a QApplication.
    static void Install();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

} // namespace FUI
