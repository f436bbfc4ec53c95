#include "fonda/text/Ansi.h"
#include "fonda/text/FVT100.h"

#include <gtest/gtest.h>

using FONDA::RENDER::Ansi;
using FONDA::RENDER::FVT100;

namespace {

// "\e" in the tables stands for ESC; "\a" for BEL.
QString E(const char* text)
{
    QString s = QString::fromUtf8(text);
    s.replace(QStringLiteral("\\e"), QString(QChar(0x1b)));
    s.replace(QStringLiteral("\\a"), QString(QChar(0x07)));
    return s;
}

TEST(FVT100, AttributeIsCsiNumberM)
{
    EXPECT_EQ(FVT100::V100_attribute(31), E("\\e[31m"));
    EXPECT_EQ(FVT100::V100_attribute(0), E("\\e[0m"));
}

TEST(FVT100, StripRemovesOnlyCsiSequences)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\\e[1;31mb\\e[0m", "ab"},
        {"text\\e[12", "text"},                // cut at the end: the rest goes
        {"\\e]0;t\\a", "\\e]0;t\\a"},          // OSC stays whole
        {"x\\e", "x\\e"},                      // a lone ESC at the end is copied
        {"\\eMy", "\\eMy"},                    // ESC not followed by [ is copied
        {"\\e[?25lcur\\e[2J", "cur"},          // private parameters and other finals
        {"\\e[\\e[31mz", "31mz"},              // the second ESC is inside the first sequence; '[' is final
        {"plain", "plain"},
        {"", ""},
        {"àè\\e[1mé", "àèé"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FVT100::Strip(E(c.in)), E(c.out)) << c.in;
}

TEST(FVT100, StripKeepsNullAndEmptyApart)
{
    EXPECT_TRUE(FVT100::Strip(QString()).isNull());
    EXPECT_FALSE(FVT100::Strip(QStringLiteral("")).isNull());
    EXPECT_FALSE(FVT100::Strip(E("\\e[0m")).isNull());
}

TEST(FVT100, Componente)
{
    struct Case {
        const char* in;
        int out;
    } cases[] = {{"0", 0},     {"1", 1},      {"254", 254}, {"255", 255},        {"300", 255},
                 {"-5", 0},    {" 17 ", 17},  {"+9", 9},    {"", 0},             {"abc", 0},
                 {"12x", 0},   {"1.5", 0},    {"99999999999", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(FVT100::Componente(QString::fromUtf8(c.in)), c.out) << c.in;
}

TEST(FVT100, ColoreIndice)
{
    struct Case {
        int index;
        unsigned rgb;
    } cases[] = {{0, 0x000000},   {1, 0xCD0000},   {7, 0xE5E5E5},   {8, 0x7F7F7F},   {9, 0xFF0000},
                 {12, 0x5C5CFF},  {15, 0xFFFFFF},  {16, 0x000000},  {21, 0x0000FF},  {17, 0x00005F},
                 {196, 0xFF0000}, {231, 0xFFFFFF}, {232, 0x080808}, {255, 0xEEEEEE}, {-3, 0x000000},
                 {400, 0xEEEEEE}};
    for (const Case& c : cases) {
        int r = -1, g = -1, b = -1;
        FVT100::ColoreIndice(c.index, r, g, b);
        EXPECT_EQ(static_cast<unsigned>(r << 16 | g << 8 | b), c.rgb) << c.index;
    }
}

TEST(FVT100, PrimoColore)
{
    struct Case {
        const char* in;
        bool found;
        int index;
        unsigned rgb;
    } cases[] = {
        {"\\e[1;31mx", true, 9, 0xFF0000},
        {"\\e[31mx\\e[1m", true, 1, 0xCD0000},        // the scan ends at the letter
        {"\\e[31m\\e[1mx", true, 9, 0xFF0000},        // bold after the colour still counts
        {"\\e[38;5;202m", true, 202, 0xFF5F00},
        {"\\e[38;2;1;2;3m", true, -1, 0x010203},
        {"\\e[1;38;2;1;2;3m", true, -1, 0x010203},    // bold does not apply to a direct colour
        {"\\e[38;2;300;-4;?7m", true, -1, 0xFF0000},  // components through Componente
        {"\\e[92mok", true, 10, 0x00FF00},
        {"\\e[1;33m", true, 11, 0xFFFF00},
        {"\\e[38;5;3;1m", true, 11, 0xFFFF00},        // a palette index below 8 takes bold too
        {"\\e[38;5;999m", true, 255, 0xEEEEEE},       // clamped
        {"ab\\e[34mc", true, 4, 0x0000EE},             // text before the first colour is skipped
        {"\\e[2J\\e[35m", true, 5, 0xCD00CD},          // a sequence that is not SGR is passed over
        {"\\e[31;32m", true, 1, 0xCD0000},            // the first colour wins
        {"\\e[31;38;2;9;9;9m", true, 1, 0xCD0000},    // a later direct colour is passed over
        {"\\e[0m\\e[1m", false, -1, 0},
        {"\\e[38;2;1;2m", false, -1, 0},              // too short: 38 and 2 are ignored, 1 sets bold only
        {"\\e[31", false, -1, 0},                      // the text ends inside the sequence
        {"no colour", false, -1, 0},
        {"", false, -1, 0},
    };
    for (const Case& c : cases) {
        int index = 77, r = 77, g = 77, b = 77;
        EXPECT_EQ(FVT100::PrimoColore(E(c.in), index, r, g, b), c.found) << c.in;
        EXPECT_EQ(index, c.index) << c.in;
        EXPECT_EQ(static_cast<unsigned>(r << 16 | g << 8 | b), c.rgb) << c.in;
    }
    int index = 0, r = 0, g = 0, b = 0;
    EXPECT_FALSE(FVT100::PrimoColore(QString(), index, r, g, b));
}

TEST(Ansi, PatternIsTheOneAgreed)
{
    EXPECT_EQ(Ansi().pattern(), QString::fromLatin1(R"(\x1B(?:\[[0-?]*[ -/]*[@-~]|\][^\x07\x1B]*(?:\x07|\x1B\\)|[@-Z\\-_]))"));
    EXPECT_TRUE(Ansi().isValid());
}

TEST(Ansi, RemovesWholeSequences)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\\e[?25lb", "ab"},
        {"\\e]0;title\\aprompt", "prompt"},
        {"x\\e]8;;http://h\\e\\link\\e]8;;\\e\\y", "xlinky"},
        {"\\eMup", "up"},
        {"\\e[1;31mred\\e[0m", "red"},
        {"\\e(B", "\\e(B"},         // ESC ( fits none of the three kinds
        {"end\\e", "end\\e"},       // a lone ESC at the very end is not matched
        {"\\e[", "\\e["},           // an unfinished CSI is not matched
    };
    for (const Case& c : cases) {
        QString text = E(c.in);
        text.remove(Ansi());
        EXPECT_EQ(text, E(c.out)) << c.in;
    }
}

} // namespace
