#include "fui/log/FLogUi.h"

#include "fonda/log/FLog.h"
#include "fui/log/FLog.h"

#include <gtest/gtest.h>

using FUI::FLogLevel;
using FUI::FLogUi;

namespace {

// Lets the table write \e as two plain characters, since it is not a standard C++ escape, and
// turns them into the real escape character.
QString E(const char* text)
{
    QString s = QString::fromUtf8(text);
    s.replace(QStringLiteral("\\e"), QString(QChar(0x1b)));
    return s;
}

// The level comes from a prefix such as "[FINE] ", space included, or from the red codes 31 and
// 1;31; a direct red like 200,30,30 stays Info. A colour is dropped when it is grey or the usual
// one of its level, as yellow is for [FINE] and green for [ALL]. Palette numbers are worked out
// first: 196 is 16 + 36 * 5, full red, while 244 is the grey 8 + 10 * 12 = 128 and is dropped.
TEST(FLogUi, Converti)
{
    struct Case {
        const char* in;
        FLogLevel level;
        std::optional<QRgb> colour;
        // One input may give several rows, which share level and colour. Blank lines are left out,
        // so an input with nothing but codes gives no rows.
        QStringList lines;
    } cases[] = {
        {"\\e[33m[FINE] porta aperta\\e[0m", FLogLevel::Debug, std::nullopt, {"[FINE] porta aperta"}},
        {"ERROR: porta occupata", FLogLevel::Error, std::nullopt, {"ERROR: porta occupata"}},
        {"\\e[1;32mconnesso\\e[0m", FLogLevel::Info, qRgb(0x2f, 0x9e, 0x44), {"connesso"}},
        {"\\e[38;2;80;80;80mgrigio\\e[0m", FLogLevel::Info, std::nullopt, {"grigio"}},
        {"\\e[38;2;200;30;30mrosso diretto", FLogLevel::Info, qRgb(200, 30, 30), {"rosso diretto"}},
        {"\\e[38;5;196mpalette alta", FLogLevel::Info, qRgb(255, 0, 0), {"palette alta"}},
        {"\\e[38;5;244mgrigio alto", FLogLevel::Info, std::nullopt, {"grigio alto"}},
        {"\\e[31mguasto\\e[0m", FLogLevel::Error, std::nullopt, {"guasto"}},     // red is the level's own
        {"\\e[1;31mguasto\\e[0m", FLogLevel::Error, std::nullopt, {"guasto"}},   // bright red too
        {"\\e[32m[ALL] RX:65\\e[0m", FLogLevel::Trace, std::nullopt, {"[ALL] RX:65"}},
        {"  \\e[34m[ALL] blu", FLogLevel::Trace, qRgb(0x1c, 0x7e, 0xd6), {"  [ALL] blu"}},
        {"\\e[33mgiallo", FLogLevel::Info, qRgb(0xe6, 0x77, 0x00), {"giallo"}},
        {"\\e[35m[FINE] viola", FLogLevel::Debug, qRgb(0xae, 0x3e, 0xc9), {"[FINE] viola"}},
        {"\\e[36mciano", FLogLevel::Info, qRgb(0x10, 0x98, 0xad), {"ciano"}},
        {"\\e[37mbianco", FLogLevel::Info, std::nullopt, {"bianco"}},
        {"\\e[30mnero", FLogLevel::Info, std::nullopt, {"nero"}},
        {"\\e[34muno\r\n\r\ndue\n   \ntre", FLogLevel::Info, qRgb(0x1c, 0x7e, 0xd6), {"uno", "due", "tre"}},
        {"[FINE]senza spazio", FLogLevel::Info, std::nullopt, {"[FINE]senza spazio"}},
        {"\\e[0m", FLogLevel::Info, std::nullopt, {}},
        {"", FLogLevel::Info, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto rows = FLogUi::Converti(E(c.in));
        QStringList texts;
        for (const auto& row : rows) {
            texts << row.Text;
            EXPECT_EQ(row.Level, c.level) << c.in;
            EXPECT_EQ(row.Color, c.colour) << c.in;
        }
        EXPECT_EQ(texts, c.lines) << c.in;
    }
}

// The table marks both borders: the largest part must be at least 40, and the spread at least a
// quarter of it. 40,30,30 has a spread of 10 and passes; 40,31,31 has 9 and does not.
TEST(FLogUi, Saturo)
{
    struct Case {
        int r, g, b;
        bool saturated;
    } cases[] = {{39, 0, 0, false},  {40, 0, 0, true},      {40, 30, 30, true}, {40, 31, 31, false},
                 {80, 80, 80, false}, {255, 255, 255, false}, {255, 0, 0, true},  {0, 0, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(FLogUi::Saturo(c.r, c.g, c.b), c.saturated) << c.r << "," << c.g << "," << c.b;
}

TEST(FLogUi, CollegaForwardsOnceIntoTheProgramLog)
{
    const auto before = FUI::FLog::Recent();
    const std::int64_t mark = before.empty() ? 0 : before.back()->Number;
    FONDA::FLog::SetDiagnosticWriter([](const QString&) {});
    FONDA::FLog::Start();
    FLogUi::Collega();
    // The second call must not connect again, or the line below would be found twice.
    FLogUi::Collega();
    FONDA::FLog::LogOn = true;
    FONDA::FLog::Log(QStringLiteral("ERROR: dalla base"));
    // Forwarding happens when the base log handles the line, so wait for that before reading the
    // program log.
    ASSERT_TRUE(FONDA::FLog::Flush(10000));
    FONDA::FLog::LogOn = false;
    FONDA::FLog::SetDiagnosticWriter({});
    int found = 0;
    for (const auto& entry : FUI::FLog::Recent()) {
        if (entry->Number > mark && entry->Text == QStringLiteral("ERROR: dalla base")) {
            ++found;
            EXPECT_EQ(entry->Level, FLogLevel::Error);
            EXPECT_FALSE(entry->Color.has_value());
        }
    }
    EXPECT_EQ(found, 1);
}

TEST(FLogUi, NoticesOfTheBaseBecomeWarningsAndErrorsAtOnce)
{
    FLogUi::Collega();
    const auto before = FUI::FLog::Recent();
    const std::int64_t mark = before.empty() ? 0 : before.back()->Number;
    FONDA::FLog::Warning(QStringLiteral("settings x: damaged"));
    FONDA::FLog::Error(QStringLiteral("cannot save the settings x: full"));
    // On the caller's thread: already there, no flush needed.
    std::vector<std::pair<FLogLevel, QString>> got;
    for (const auto& entry : FUI::FLog::Recent())
        if (entry->Number > mark)
            got.emplace_back(entry->Level, entry->Text);
    const std::vector<std::pair<FLogLevel, QString>> expected = {
        {FLogLevel::Warning, QStringLiteral("settings x: damaged")},
        {FLogLevel::Error, QStringLiteral("cannot save the settings x: full")},
    };
    EXPECT_EQ(got, expected);
}

} // namespace
