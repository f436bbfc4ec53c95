#include "fui/log/FLogUi.h"

#include "fonda/log/FLog.h"
#include "fui/log/FLog.h"
#include "fonda/text/FVT100.h"

#include <QStringList>

#include <algorithm>
#include <mutex>

namespace FUI {

using FONDA::RENDER::FVT100;

void FLogUi::Collega()
{
    static std::mutex lock;
    static bool connected = false;
    std::lock_guard guard(lock);
    if (connected)
        return;
    connected = true;
    FONDA::FLog::SubscribeRequest([](const QString& text) {
        for (const Riga& riga : Converti(text))
            FLog::Add(riga.Level, riga.Text, riga.Color);
    });
    // Warnings and errors of the base library (the settings' among them) are the program log's own.
    FONDA::FLog::SubscribeNotice([](FONDA::FLog::Notice notice, const QString& text) {
        FLog::Add(notice == FONDA::FLog::Notice::Error ? FLogLevel::Error : FLogLevel::Warning, text);
    });
}

std::vector<FLogUi::Riga> FLogUi::Converti(const QString& text)
{
    std::vector<Riga> result;
    if (text.isEmpty())
        return result;
    int index = -1;
    int r = 0;
    int g = 0;
    int b = 0;
    // Taken from the raw text, since the colour is looked for before Strip runs.
    const bool coloured = FVT100::PrimoColore(text, index, r, g, b);
    QString plain = FVT100::Strip(text);
    plain.remove(u'\r');

    qsizetype start = 0;
    while (start < plain.size() && plain[start].isSpace())
        ++start;
    const QStringView judged = QStringView(plain).mid(start);
    FLogLevel level = FLogLevel::Info;
    // The prefix is tested before the colour, so a red "[FINE] " text stays Debug. The prefix
    // itself remains in the entry's text.
    if (judged.startsWith(QStringLiteral("[FINE] ")))
        level = FLogLevel::Debug;
    else if (judged.startsWith(QStringLiteral("[ALL] ")))
        level = FLogLevel::Trace;
    else if ((coloured && (index == 1 || index == 9)) || judged.startsWith(QStringLiteral("ERROR:")))
        level = FLogLevel::Error;

    const std::optional<QRgb> colour = coloured ? ColoreDelProgramma(index, r, g, b, level) : std::nullopt;
    const QStringList lines = plain.split(u'\n');
    for (const QString& line : lines) {
        if (!line.trimmed().isEmpty())
            result.push_back({level, line, colour});
    }
    return result;
}

bool FLogUi::Saturo(int r, int g, int b)
{
    const int largest = std::max({r, g, b});
    const int smallest = std::min({r, g, b});
    if (largest < 40)
        return false;
    // The spread must be at least a quarter of the largest channel: 200, 160, 150 gives 5000 >=
    // 5000 and passes, while 200, 180, 170 gives 3000 and fails.
    return (largest - smallest) * 100 >= largest * 25;
}

std::optional<QRgb> FLogUi::ColoreDelProgramma(int index, int r, int g, int b, FLogLevel level)
{
    if (index < 0 || index >= 16) {
        if (Saturo(r, g, b))
            return qRgb(r, g, b);
        return std::nullopt;
    }
    const int basic = index % 8;
    // The basic colour that merely repeats the level is dropped, so TextColor falls back to the
    // level's colour. For example, index 9 on an Error gives 9 % 8 = 1 and yields none. The -1 for
    // Info matches no basic colour.
    const int own = level == FLogLevel::Debug ? 3 : level == FLogLevel::Trace ? 2 : level == FLogLevel::Error ? 1 : -1;
    if (basic == own)
        return std::nullopt;
    return Tinta16(basic);
}

std::optional<QRgb> FLogUi::Tinta16(int index)
{
    switch (index) {
    case 1: return qRgb(0xe0, 0x31, 0x31);
    case 2: return qRgb(0x2f, 0x9e, 0x44);
    case 3: return qRgb(0xe6, 0x77, 0x00);
    case 4: return qRgb(0x1c, 0x7e, 0xd6);
    case 5: return qRgb(0xae, 0x3e, 0xc9);
    case 6: return qRgb(0x10, 0x98, 0xad);
    default: return std::nullopt;
    }
}

} // namespace FUI
