#pragma once

#include "fui/themes/FTheme.h"
#include "support/KitApp.h"

namespace Nivara::Test {

// A known theme state for each case: light, no settings store, the palette-based system detection.
inline void ResetTheme()
{
    KitApp();
    FUI::FTheme::Detach();
    FUI::FTheme::SetSystemDetector({});
    FUI::FTheme::SetMode(FUI::FThemeMode::Light);
}

} // namespace Nivara::Test
