#pragma once

#include "fui/log/FLogLevel.h"

#include <QDateTime>
#include <QRgb>
#include <QString>

#include <cstdint>
#include <optional>

namespace FUI {

// One entry of the program log; immutable once made.
class FLogEntry {
public:
    FLogEntry(QString text, std::int64_t number, FLogLevel level, std::uint32_t threadId, QDateTime time,
              std::optional<QRgb> color);

    QString Text;
    std::int64_t Number;
    FLogLevel Level;
    std::uint32_t ThreadId;
    QDateTime Time;
    std::optional<QRgb> Color;

    static QString Tag(FLogLevel level);
    static QRgb LevelColor(FLogLevel level);

    // The entry's own colour; none for an uncoloured Info entry; else the level's colour.
    std::optional<QRgb> TextColor() const;

    // "yyyy-MM-dd HH:mm:ss.fff TAG [thread] text"
    QString ToString() const;
};

} // namespace FUI
