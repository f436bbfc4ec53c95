#include "fui/themes/FThemes.h"

#include <QRegularExpression>

#include <stdexcept>

namespace FUI {

FThemes FThemes::Standard()
{
    FThemes themes;
    themes.Color("Back", "#f6f7f9", "#16181d")
        .Color("Panel", "#ffffff", "#1d2027")
        .Color("Ink", "#1f2328", "#e3e6eb")
        .Color("InkSoft", "#5f6b7a", "#8b94a3")
        .Color("Border", "#d5dbe3", "#2c313a")
        .Color("Bar", "#e9edf2", "#111317")
        .Color("Tree", "#eef1f5", "#1a1d23")
        .Color("StatusBar", "#1f5fa8", "#1b3a63")
        .Color("StatusInk", "#ffffff", "#d6e4f5")
        .Color("ChartBack", "#ffffff", "#1d2027")
        .Color("ChartGrid", "#e1e5ea", "#2f3540")
        .Color("ChartInk", "#505860", "#97a1ae")
        .Color("Highlight", "#fff3c4", "#3b3622")
        .Color("Warning", "#a34700", "#f0a830");
    return themes;
}

QColor FThemes::Parse(const QString& text)
{
    // Turns away texts that QColor itself would accept, such as "red" or the short "#fff".
    static const QRegularExpression form(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!form.match(text).hasMatch())
        throw std::invalid_argument("bad colour \xC2\xAB" + text.toStdString() + "\xC2\xBB");
    return QColor(text);
}

FThemes& FThemes::Color(const QString& key, const QString& light, const QString& dark)
{
    // Both texts are parsed before either table changes, so a bad dark colour throws without
    // leaving the key in the light table alone.
    const QColor l = Parse(light);
    const QColor d = Parse(dark);
    light_.insert(key, l);
    dark_.insert(key, d);
    return *this;
}

FThemes& FThemes::Color(const QString& key, QRgb light, QRgb dark)
{
    // fromRgba keeps the alpha byte; constructing a QColor directly from a QRgb would drop it and
    // give an opaque colour.
    light_.insert(key, QColor::fromRgba(light));
    dark_.insert(key, QColor::fromRgba(dark));
    return *this;
}

void FThemes::Put(FResources& resources) const
{
    resources.Merge(light_, dark_);
}

void FThemes::Put() const
{
    Put(FResources::App());
}

} // namespace FUI
