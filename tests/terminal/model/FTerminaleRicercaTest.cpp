// Search over scrollback and screen: the same matches from rows kept as bytes, rows kept as cells and the
// rows of the screen; columns of wide characters; case, regular expressions and their errors.
#include "terminal/model/FTerminaleRicerca.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace FONDA::RENDER;
using FTrovata = FTerminaleRicerca::FTrovata;

namespace {

// 300 lines into a 40 x 5 terminal: most leave the screen (kept compact, as bytes when they are plain).
std::unique_ptr<FTerminale> Pieno()
{
    auto t = std::make_unique<FTerminale>(40, 5, 1000);
    QByteArray b;
    for (int i = 0; i < 300; ++i) {
        if (i % 50 == 7)
            b += "\xE4\xB8\xAD\xE6\x96\x87 Alfa \xE6\x96\x87\r\n"; // 中文 Alfa 文: wide cells
        else if (i % 50 == 9)
            b += "\x1b[1;31mrosso\x1b[m alfa \xC3\x80lfa\r\n"; // styles and À
        else
            b += "riga " + QByteArray::number(i) + " alfa ALFA\r\n";
    }
    b += "fine alfa";
    t->Ricevi(b);
    return t;
}

std::vector<FTrovata> Cerca(const FTerminale& t, const QString& testo, bool maiuscole, bool regex)
{
    std::lock_guard lock(t.Blocco);
    return FTerminaleRicerca(testo, maiuscole, regex).Cerca(t);
}

} // namespace

TEST(FTerminaleRicerca, CountsAndColumnsOverScrollbackAndScreen)
{
    const auto t = Pieno();
    {
        std::lock_guard lock(t->Blocco);
        ASSERT_EQ(t->RigheStorico(), 296);
        int n = 0;
        ASSERT_TRUE(t->RigaStorico(10)->ByteCompatti(n)) << "plain rows are searched as bytes";
    }
    struct Caso {
        QString Testo;
        bool Maiuscole;
        bool Regex;
        std::size_t Conta;
    };
    const Caso casi[] = {
        // 288 plain lines hold "alfa ALFA", 6 wide-character lines "Alfa", 6 styled lines "alfa Àlfa", + "fine alfa"
        {QStringLiteral("alfa"), false, false, 288 * 2 + 6 + 6 + 1},
        {QStringLiteral("alfa"), true, false, 288 + 6 + 1},
        {QStringLiteral("ALFA"), true, false, 288},
        {QStringLiteral("\u00e0lfa"), false, false, 6}, // Latin-1 folding goes through the text
        {QStringLiteral("\u00c0lfa"), true, false, 6},
        {QStringLiteral("\u6587"), true, false, 12},
        {QStringLiteral("riga 1\\d\\d "), true, true, 96},
        {QStringLiteral("^riga 29\\d"), true, true, 10},
        {QStringLiteral("a A"), true, false, 288}, // across the blank between two words
        {QStringLiteral("nessuna"), false, false, 0},
        {QString(), false, false, 0},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(Cerca(*t, c.Testo, c.Maiuscole, c.Regex).size(), c.Conta) << c.Testo.toStdString();

    // Columns: a plain row, a row of wide characters (cells, not characters), the last row of the screen.
    const std::vector<FTrovata> alfa = Cerca(*t, QStringLiteral("Alfa"), true, false);
    ASSERT_FALSE(alfa.empty());
    EXPECT_EQ(alfa.front(), (FTrovata{7, 5, 4})); // 中文 take 4 cells, then a space
    const std::vector<FTrovata> wen = Cerca(*t, QStringLiteral("\u6587 A"), true, false);
    ASSERT_FALSE(wen.empty());
    EXPECT_EQ(wen.front(), (FTrovata{7, 2, 4}));
    const std::vector<FTrovata> fine = Cerca(*t, QStringLiteral("fine"), true, false);
    ASSERT_EQ(fine.size(), 1u);
    EXPECT_EQ(fine.front(), (FTrovata{300, 0, 4}));
    const std::vector<FTrovata> riga = Cerca(*t, QStringLiteral("ALFA"), false, false);
    EXPECT_EQ(riga[0], (FTrovata{0, 7, 4}));
    EXPECT_EQ(riga[1], (FTrovata{0, 12, 4}));
}

TEST(FTerminaleRicerca, BytesAndCellsGiveTheSameMatches)
{
    // The same row read as bytes (scrollback) and as cells (screen).
    FTerminale t(40, 3, 100);
    t.Ricevi("xx Abc aBC abcabc  \xC3\xA9t\xC3\xA9\r\n\r\n\r\n\r\nxx Abc aBC abcabc  \xC3\xA9t\xC3\xA9");
    std::lock_guard lock(t.Blocco);
    int n = 0;
    ASSERT_TRUE(t.RigaStorico(0)->ByteCompatti(n));
    ASSERT_EQ(t.Schermo().Riga(2).Testo(), t.RigaStorico(0)->Testo());
    for (const auto& [testo, maiuscole, regex] :
         {std::tuple{QStringLiteral("abc"), false, false}, std::tuple{QStringLiteral("abc"), true, false},
          std::tuple{QStringLiteral("\u00e9t\u00e9"), false, false}, std::tuple{QStringLiteral("  "), true, false},
          std::tuple{QStringLiteral("b.c?"), false, true}}) {
        const FTerminaleRicerca r(testo, maiuscole, regex);
        std::vector<FTrovata> byte, celle;
        r.InRiga(*t.RigaStorico(0), 0, byte);
        r.InRiga(t.Schermo().Riga(2), 0, celle);
        EXPECT_FALSE(byte.empty()) << testo.toStdString();
        EXPECT_EQ(byte, celle) << testo.toStdString();
    }
}

TEST(FTerminaleRicerca, BadRegularExpressionIsReportedAndFindsNothing)
{
    const auto t = Pieno();
    const FTerminaleRicerca r(QStringLiteral("alfa("), false, true);
    EXPECT_FALSE(r.Attiva());
    EXPECT_EQ(r.Errore(), QStringLiteral("Espressione regolare non valida (posizione 6)"));
    std::lock_guard lock(t->Blocco);
    EXPECT_TRUE(r.Cerca(*t).empty());
    // The same text without regex is plain text.
    EXPECT_TRUE(FTerminaleRicerca(QStringLiteral("alfa("), false, false).Errore().isEmpty());
}

TEST(FTerminaleRicerca, AnExpressionThatBacktracksWithoutEndStopsAtTheLimit)
{
    // Every row makes the nested repetition try each way of splitting its run of letters.
    FTerminale t(60, 5, 2000);
    const QByteArray riga = QByteArray(40, 'a') + "!\r\n";
    for (int i = 0; i < 2000; ++i)
        t.Ricevi(riga);
    std::lock_guard lock(t.Blocco);
    bool interrotta = false;
    const FTerminaleRicerca r(QStringLiteral("^(a|aa)+$"), true, true);
    EXPECT_TRUE(r.Cerca(t, 0, -1, &interrotta).empty());
    EXPECT_TRUE(interrotta);
    // A search that ends in time says so.
    FTerminaleRicerca(QStringLiteral("a!"), true, false).Cerca(t, 0, -1, &interrotta);
    EXPECT_FALSE(interrotta);
}
