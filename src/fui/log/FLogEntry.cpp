/*
 * Gives a log entry its visible form: a three-letter tag and a colour for the level, and one line
 * of text for the whole entry. The two static lookups need only a level, so drawing code can
 * colour a tag apart from its text.
 */
#include "fui/log/FLogEntry.h"

#include <QLocale>

#include <utility>

namespace FUI {

FLogEntry::FLogEntry(QString text, std::int64_t number, FLogLevel level, std::uint32_t threadId, QDateTime time,
                     std::optional<QRgb> color)
    : Text(std::move(text)), Number(number), Level(level), ThreadId(threadId), Time(std::move(time)), Color(color)
{
}

QString FLogEntry::Tag(FLogLevel level)
{
    switch (level) {
    case FLogLevel::Error: return QStringLiteral("ERR");
    case FLogLevel::Warning: return QStringLiteral("WRN");
    case FLogLevel::Info: return QStringLiteral("INF");
    case FLogLevel::Debug: return QStringLiteral("DBG");
    // Trace ends up here, as would a number cast from outside the enum. Keep new tags at three
    // letters: PrefixChars in FLogModel.cpp counts on that width.
    default: return QStringLiteral("TRC");
    }
}

QRgb FLogEntry::LevelColor(FLogLevel level)
{
    switch (level) {
    case FLogLevel::Error: return qRgb(0xe0, 0x31, 0x31);
    case FLogLevel::Warning: return qRgb(0xe8, 0x89, 0x0c);
    case FLogLevel::Info: return qRgb(0x1c, 0x7e, 0xd6);
    case FLogLevel::Debug: return qRgb(0x86, 0x8e, 0x96);
    default: return qRgb(0xad, 0xb5, 0xbd);
    }
}

std::optional<QRgb> FLogEntry::TextColor() const
{
    if (Color)
        return Color;
    // No colour lets the view use its own text colour.
    if (Level == FLogLevel::Info)
        return std::nullopt;
    return LevelColor(Level);
}

QString FLogEntry::ToString() const
{
    // The C locale keeps the stamp the same whatever the user's language.
    return QLocale::c().toString(Time, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + u' ' + Tag(Level) + QStringLiteral(" [") +
           QString::number(ThreadId) + QStringLiteral("] ") + Text;
}

} // namespace FUI
