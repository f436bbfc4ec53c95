// The scrollback and screen written out as plain text, ANSI and HTML, compared with what they must be.
#include "terminal/model/FTerminaleEsporta.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace FONDA::RENDER;
using Formato = FTerminaleEsporta::Formato;

namespace {

std::unique_ptr<FTerminale> Modello()
{
    auto t = std::make_unique<FTerminale>(20, 3, 100);
    t->ColoreTesto = 0xD0D0D0;
    t->ColoreSfondo = 0x101010;
    t->Tavolozza[1] = 0xCC0000;
    // A plain line, a styled one, a line that wraps (runs on), and the screen with blank rows below.
    t->Ricevi("uno <&>\r\n\x1b[1;31mdue\x1b[m \x1b[38;2;1;2;3;44mtre\x1b[m\r\n"
              "abcdefghijklmnopqrstUVW\r\n\x1b[7mfine\x1b[m");
    return t;
}

} // namespace

TEST(FTerminaleEsporta, WholeScrollbackAndScreenInEachFormat)
{
    const auto t = Modello();
    std::lock_guard lock(t->Blocco);
    ASSERT_GT(t->RigheStorico(), 0);
    int righe = 0;
    EXPECT_EQ(FTerminaleEsporta::Tutto(*t, Formato::Testo, &righe),
              QStringLiteral("uno <&>\ndue tre\nabcdefghijklmnopqrstUVW\nfine\n"));
    EXPECT_EQ(righe, 4);
    EXPECT_EQ(FTerminaleEsporta::Tutto(*t, Formato::Ansi),
              QStringLiteral("uno <&>\n\x1b[0;1;38;5;1mdue\x1b[0m \x1b[0;38;2;1;2;3;48;5;4mtre\x1b[0m\n"
                             "abcdefghijklmnopqrstUVW\n\x1b[0;7mfine\x1b[0m\n"));
    const QString html = FTerminaleEsporta::Tutto(*t, Formato::Html);
    EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("color:#d0d0d0;background:#101010"))) << html.toStdString();
    const QString corpo = QStringLiteral(
        "uno &lt;&amp;&gt;\n<span style=\"color:#cc0000;font-weight:bold\">due</span> "
        "<span style=\"color:#010203;background:#%1\">tre</span>\nabcdefghijklmnopqrstUVW\n"
        "<span style=\"color:#101010;background:#d0d0d0\">fine</span>\n</pre>")
                              .arg(t->Tavolozza[4], 6, 16, QLatin1Char('0'));
    EXPECT_TRUE(html.contains(corpo)) << html.toStdString();
}

TEST(FTerminaleEsporta, PartOfASelectionAndFormatByName)
{
    const auto t = Modello();
    std::lock_guard lock(t->Blocco);
    // From "tre" (row 1, column 4) to "fine"'s "fi" (the last row, column 1), given back to front.
    const int ultima = t->RigheStorico() + 2;
    int righe = 0;
    const QString testo = FTerminaleEsporta::Parte(*t, Formato::Testo, {ultima, 1}, {1, 4}, &righe);
    EXPECT_EQ(testo, QStringLiteral("tre\nabcdefghijklmnopqrstUVW\nfi\n"));
    EXPECT_EQ(righe, 3);
    EXPECT_EQ(FTerminaleEsporta::DaNome(QStringLiteral("/t/a.HTML")), Formato::Html);
    EXPECT_EQ(FTerminaleEsporta::DaNome(QStringLiteral("a.htm")), Formato::Html);
    EXPECT_EQ(FTerminaleEsporta::DaNome(QStringLiteral("a.ansi")), Formato::Ansi);
    EXPECT_EQ(FTerminaleEsporta::DaNome(QStringLiteral("a.txt")), Formato::Testo);
    EXPECT_EQ(FTerminaleEsporta::DaNome(QStringLiteral("log")), Formato::Testo);
}
