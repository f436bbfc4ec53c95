#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace FUI {

// The window theme the user asked for; stored in the settings under its name.
enum class FThemeMode { Light = 0, Dark = 1, System = 2 };

// "Light", "Dark" or "System".
QString FThemeModeName(FThemeMode mode);
// The mode named by text, ignoring case and surrounding blanks; none for anything else.
std::optional<FThemeMode> FThemeModeFromName(const QString& text);

} // namespace FUI

Q_DECLARE_METATYPE(FUI::FThemeMode)
