/*
 * Converts theme modes to names and back; the reader compares against the writer's own names, so
 * both directions share one spelling.
 */
#include "fui/themes/FThemeMode.h"

namespace FUI {

QString FThemeModeName(FThemeMode mode)
{
    switch (mode) {
    case FThemeMode::Light:
        return QStringLiteral("Light");
    case FThemeMode::Dark:
        return QStringLiteral("Dark");
    case FThemeMode::System:
        break;
    }
    // Reached for System and also for a value outside the enum.
    return QStringLiteral("System");
}

std::optional<FThemeMode> FThemeModeFromName(const QString& text)
{
    const QString name = text.trimmed();
    for (FThemeMode mode : {FThemeMode::Light, FThemeMode::Dark, FThemeMode::System})
        if (name.compare(FThemeModeName(mode), Qt::CaseInsensitive) == 0)
            return mode;
    return std::nullopt;
}

} // namespace FUI
