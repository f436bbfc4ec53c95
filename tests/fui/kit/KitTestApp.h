#pragma once

#include "fui/themes/FTheme.h"

#include <QApplication>

namespace Nivara::Test {

// The one QApplication of a UI kit test process (the shared main chose the offscreen platform). It is never
// destroyed: the kit's application-wide objects live as long as the process.
inline QApplication& KitApp()
{
    static int argc = 1;
    static char name[] = "nivara-fui-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A known theme state for each case: light, no settings store, the palette-based system detection.
inline void ResetTheme()
{
    KitApp();
    FUI::FTheme::Detach();
    FUI::FTheme::SetSystemDetector({});
    FUI::FTheme::SetMode(FUI::FThemeMode::Light);
}

} // namespace Nivara::Test
