#pragma once

#include "fui/themes/FThemeMode.h"

#include <QObject>
#include <QPalette>
#include <QString>

#include <functional>

class QMenu;


namespace FONDA {
class FSettings;
}

namespace FUI {

// Signals of FTheme (a QObject, since FTheme itself is static).
class FThemeEvents : public QObject {
    Q_OBJECT
signals:
    // After every request of a mode (also of the same one).
    void ModeChanged(FUI::FThemeMode mode);
    // After the theme in effect switched between light and dark (by a mode change or by the system).
    void DarkChanged(bool dark);
};

// Switches the application between the light theme, the dark theme and the system's choice, keeps the
// choice in the settings and offers it as a menu of three radio items. The theme in effect is applied as
// the application palette generated from FResources, and FResources::Changed is raised so that bound
// colours and generated style sheets follow. Needs a QApplication; UI thread only.
class FTheme {
public:
    FTheme() = delete;

    static FThemeMode Mode();
    // Requests the mode: stores its name under the key when a settings store is attached, updates the
    // check marks of every filled menu, applies the theme, raises ModeChanged.
    static void SetMode(FThemeMode mode);

    // The theme in effect is dark (also in System mode when the system is dark).
    static bool IsDark();
    // Whether the system is dark now, from the platform's palette (or the detector set below).
    static bool SystemIsDark();

    // Names the key, reads the mode (its name, any case; anything else gives fallback), applies it, and only
    // then attaches the settings store, so that reading writes nothing. The store must outlive its use here.
    static void Remember(FONDA::FSettings& settings, const QString& key = QStringLiteral("ui.theme"),
                         FThemeMode fallback = FThemeMode::System);
    // Forgets the settings store (nothing more is written).
    static void Detach();
    static QString Key();

    // Replaces the menu's items with the three modes (Light, Dark, System) as radio items; clicking one sets
    // the mode. The menu is held weakly and its check marks follow every change.
    static void Fill(QMenu* menu);

    static FThemeEvents& Events();

    // The application palette generated from the resources of a variant.
    static QPalette Palette(bool dark);

    // Applies the theme in effect again (palette, resources' Changed); DarkChanged when it switched.
    // Called by itself on the platform's theme change; callers use it after changing the detector.
    static void Apply();

    // Replaces the system detection (an empty function restores the palette-based one).
    static void SetSystemDetector(std::function<bool()> detector);

private:
    friend class FResources;
    // Sets the application palette of the variant in effect (after every change of the resources).
    static void ApplyPalette();
};

} // namespace FUI
