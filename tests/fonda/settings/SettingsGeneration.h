#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace Nivara::Test {

// The content the crash child saves as generation n: odd generations are large,
// even ones small, so that a torn write could not pass for either.
inline QStringList GenerationItems(int generation)
{
    const bool large = generation % 2 != 0;
    QStringList items;
    for (int i = 0; i < (large ? 200 : 15); ++i)
        items.append(QString::number(generation) + ":" + QString::number(i) + ":" +
                     QString(large ? 1000 : 40, QChar(u'a' + (generation + i) % 26)));
    return items;
}

// FNV-1a over the items, one LF after each.
inline QString GenerationSum(const QStringList& items)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (const QString& item : items)
        for (char c : item.toUtf8() + '\n') {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
    return QString::number(hash);
}

} // namespace Nivara::Test
