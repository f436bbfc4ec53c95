/*
 * Checks the bytes FLog sends to a console and how it picks between plain text, 24-bit colours and
 * the 16-colour palette. The first three tests call static functions with fixed input and need no
 * running log. The last one starts the log, installs a console writer and reads what the writing
 * thread hands to it. The switches on FLog and the environment variables belong to the whole
 * process, so the tests that change them put them back at their end.
 */
#include "fui/log/FLog.h"

#include <QByteArrayList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

using FUI::FLog;
using FUI::FLogEntry;
using FUI::FLogLevel;

namespace {

// Stamp is Time written out, so the two must change together. The fixed time lets Forms compare
// whole lines byte for byte.
const QDateTime Time(QDate(2025, 3, 1), QTime(9, 15, 2, 137));
const QByteArray Stamp = "2025-03-01 09:15:02.137";

// A coloured line sets a colour before the stamp, the tag and the text, and resets before the
// newline. Info without its own colour leaves the text in the terminal's default, through code 0
// in true colour and 39 in the 16-colour form. The codes have red and blue swapped against the
// console numbers of NearestColour: Warning is nearest to 6 and gives 33, Error is nearest to 12
// and gives 91.
TEST(FLogConsole, Forms)
{
    struct Case {
        FLogLevel level;
        std::optional<QRgb> colour;
        FLog::ConsoleForm form;
        QByteArray expected;
    } cases[] = {
        {FLogLevel::Warning, std::nullopt, FLog::ConsoleForm::Plain, Stamp + " WRN [3] testo\n"},
        {FLogLevel::Warning, std::nullopt, FLog::ConsoleForm::TrueColor,
         "\x1b[38;2;134;142;150m" + Stamp + " \x1b[38;2;232;137;12mWRN [3] \x1b[38;2;232;137;12mtesto\x1b[0m\n"},
        {FLogLevel::Info, std::nullopt, FLog::ConsoleForm::TrueColor,
         "\x1b[38;2;134;142;150m" + Stamp + " \x1b[38;2;28;126;214mINF [3] \x1b[0mtesto\x1b[0m\n"},
        {FLogLevel::Info, qRgb(1, 2, 3), FLog::ConsoleForm::TrueColor,
         "\x1b[38;2;134;142;150m" + Stamp + " \x1b[38;2;28;126;214mINF [3] \x1b[38;2;1;2;3mtesto\x1b[0m\n"},
        // 16 colours: stamp dark grey (8), tag nearest to the level colour, text nearest to its colour.
        {FLogLevel::Warning, std::nullopt, FLog::ConsoleForm::Palette16,
         "\x1b[90m" + Stamp + " \x1b[33mWRN [3] \x1b[33mtesto\x1b[0m\n"},
        {FLogLevel::Error, std::nullopt, FLog::ConsoleForm::Palette16,
         "\x1b[90m" + Stamp + " \x1b[91mERR [3] \x1b[91mtesto\x1b[0m\n"},
        {FLogLevel::Info, std::nullopt, FLog::ConsoleForm::Palette16,
         "\x1b[90m" + Stamp + " \x1b[36mINF [3] \x1b[39mtesto\x1b[0m\n"},
        {FLogLevel::Info, qRgb(0x00, 0x37, 0xDA), FLog::ConsoleForm::Palette16,
         "\x1b[90m" + Stamp + " \x1b[36mINF [3] \x1b[34mtesto\x1b[0m\n"},
    };
    for (const Case& c : cases) {
        const FLogEntry entry(QStringLiteral("testo"), 1, c.level, 3, Time, c.colour);
        EXPECT_EQ(FLog::ConsoleLine(entry, c.form), c.expected) << c.expected.toStdString();
    }
}

// Pure black and white go to the two ends, the next sixteen values each map to their own number,
// and the last five are the level colours. The alpha byte is zero here but 255 in colours made by
// qRgb; 0037DA comes out as blue here and in Forms alike.
TEST(FLogConsole, NearestColour)
{
    struct Case {
        QRgb colour;
        int console;
    } cases[] = {
        {0x000000, 0},  {0xffffff, 15}, {0x0C0C0C, 0},  {0x0037DA, 1},  {0x13A10E, 2},  {0x3A96DD, 3},
        {0xC50F1F, 4},  {0x881798, 5},  {0xC19C00, 6},  {0xCCCCCC, 7},  {0x767676, 8},  {0x3B78FF, 9},
        {0x16C60C, 10}, {0x61D6D6, 11}, {0xE74856, 12}, {0xB4009E, 13}, {0xF9F1A5, 14}, {0xF2F2F2, 15},
        {0xe03131, 12}, {0xe8890c, 6},  {0x1c7ed6, 3},  {0x868e96, 8},  {0xadb5bd, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FLog::NearestConsoleColor(c.colour), c.console) << std::hex << c.colour;
}

TEST(FLogConsole, TrueColorDetection)
{
    const char* names[] = {"COLORTERM", "WT_SESSION", "TERM_PROGRAM"};
    QByteArrayList saved;
    // qgetenv returns an empty array for an unset and for an empty variable alike, so had keeps
    // the difference for the restore.
    QList<bool> had;
    for (const char* name : names) {
        had << qEnvironmentVariableIsSet(name);
        saved << qgetenv(name);
    }
    struct Case {
        const char* colorTerm;
        const char* wtSession;
        const char* termProgram;
        bool trueColor;
    } cases[] = {
        {nullptr, nullptr, nullptr, false},    {"truecolor", nullptr, nullptr, true},
        {"24bit", nullptr, nullptr, true},     {"TrueColor", nullptr, nullptr, false},
        {"256", nullptr, nullptr, false},      {nullptr, "", nullptr, true},
        {nullptr, "{guid}", nullptr, true},    {nullptr, nullptr, "vscode", true},
        {nullptr, nullptr, "iTerm.app", true}, {nullptr, nullptr, "Apple_Terminal", false},
    };
    for (const Case& c : cases) {
        const char* values[] = {c.colorTerm, c.wtSession, c.termProgram};
        for (int i = 0; i < 3; ++i) {
            // A null pointer means unset, while an empty string still sets the variable:
            // WT_SESSION set to nothing is enough for true colour.
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        EXPECT_EQ(FLog::DetectTrueColor(), c.trueColor)
            << (c.colorTerm ? c.colorTerm : "-") << (c.wtSession ? c.wtSession : "-") << (c.termProgram ? c.termProgram : "-");
    }
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            setenv(names[i], saved[i].constData(), 1);
        else
            unsetenv(names[i]);
    }
}

// The writing thread picks the form from the switches and whether the console is a terminal.
TEST(FLogConsole, WriterGetsTheChosenForm)
{
    std::mutex lock;
    QByteArrayList written;
    struct Case {
        bool colours;
        bool terminal;
        bool trueColor;
        QByteArray start;
    } cases[] = {
        {true, false, true, "20"},     // redirected: plain
        {false, true, true, "20"},     // colours off: plain
        {true, true, true, "\x1b[38;2;134;142;150m"},
        {true, true, false, "\x1b[90m"},
    };
    const bool savedTrueColor = FLog::TrueColor;
    FLog::ConsoleEcho = true;
    FLog::Start(QStringLiteral("N"), QStringLiteral("1"), QString());
    for (const Case& c : cases) {
        FLog::ConsoleColors = c.colours;
        FLog::TrueColor = c.trueColor;
        FLog::SetConsoleWriter(
            [&](const QByteArray& line) {
                // The writer is called on the log's writing thread, so written is shared under the
                // lock.
                std::lock_guard guard(lock);
                written << line;
            },
            c.terminal);
        FLog::Info(QStringLiteral("alla-console"));
        // Wait for the writing thread before looking. Only the last line is checked, since the
        // start line may have arrived as well.
        ASSERT_TRUE(FLog::Flush(10000));
        std::lock_guard guard(lock);
        ASSERT_FALSE(written.isEmpty());
        EXPECT_TRUE(written.back().startsWith(c.start)) << written.back().toStdString();
        EXPECT_TRUE(written.back().endsWith("alla-console\n") || written.back().endsWith("alla-console\x1b[0m\n"));
    }
    FLog::ConsoleEcho = false;
    // This text also ends with "alla-console", so the final check has to look for the whole of it.
    FLog::Info(QStringLiteral("non-alla-console"));
    ASSERT_TRUE(FLog::Flush(10000));
    FLog::Stop();
    // The writer captures lock and written by reference, so it is taken out before they are
    // destroyed.
    FLog::SetConsoleWriter({}, false);
    FLog::ConsoleEcho = true;
    FLog::ConsoleColors = true;
    FLog::TrueColor = savedTrueColor;
    EXPECT_FALSE(written.back().contains("non-alla-console"));
}

} // namespace
