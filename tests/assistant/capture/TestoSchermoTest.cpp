#include "assistant/capture/TestoSchermo.h"

#include "terminal/model/FTerminale.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <string>
#include <thread>

using FONDA::RENDER::FTerminale;
using Nivara::TestoSchermo;

inline void PrintTo(const QString& testo, std::ostream* os)
{
    *os << '"' << testo.toStdString() << '"';
}

namespace {

// Numbered lines "riga 1" ... "riga n", each ended by CR LF, as a host sends them.
QByteArray Righe(int n)
{
    QByteArray b;
    for (int i = 1; i <= n; ++i)
        b += "riga " + QByteArray::number(i) + "\r\n";
    return b;
}

} // namespace

// The screen of a model fed real byte sequences: scrollback rows, screen rows, trailer.
TEST(TestoSchermo, StoricoSchermoECursore)
{
    FTerminale t(20, 4, 100);
    // 130 lines through a 4-row screen: 127 rows scrolled off, 100 of them kept.
    t.Ricevi(Righe(130));
    t.Ricevi("\x1B[1;31mrosso\x1B[0m   \x1B[3;7H");
    ASSERT_EQ(t.RigheStorico(), 100);

    struct Caso {
        int storico;
        int righeAttese;
        const char* prima; // the first row of the text
    };
    const Caso casi[] = {
        {5000, 100 + 4, "riga 28"}, // all the history there is
        {100, 100 + 4, "riga 28"},
        {2, 2 + 4, "riga 126"},
        {0, 4, "riga 128"},
        {-3, 4, "riga 128"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.storico);
        const QString testo = TestoSchermo::Testo(t, caso.storico, 2);
        QStringList righe = testo.split(u'\n');
        ASSERT_EQ(righe.size(), caso.righeAttese + 1);
        EXPECT_EQ(righe.front(), QString::fromLatin1(caso.prima));
        EXPECT_EQ(righe.back(), QStringLiteral("[sessione 2; cursore riga 3, colonna 7; 20x4]"));
        // The screen: three numbered rows, then the coloured word without its trailing spaces.
        EXPECT_EQ(righe.mid(caso.righeAttese - 4, 4),
                  (QStringList{QStringLiteral("riga 128"), QStringLiteral("riga 129"), QStringLiteral("riga 130"),
                               QStringLiteral("rosso")}));
    }
}

TEST(TestoSchermo, SchermoAlternativoCaratteriLarghiESpazi)
{
    FTerminale t(20, 3, 50);
    t.Ricevi(Righe(5)); // "riga 1" to "riga 3" scroll into the history
    // A full-screen program: alternate screen, a wide-character title with trailing spaces, a tabbed
    // status, a styled blank in the last cell, the cursor home.
    t.Ricevi("\x1B[?1049h\x1B[H\x1B[2J\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E  \x1B[2;1H\t\tok\x1B[3;20H\x1B[7m \x1B[0m\x1B[1;1H");
    EXPECT_EQ(TestoSchermo::Testo(t, 10, 1),
              QString::fromUtf8("riga 1\nriga 2\nriga 3\n日本語\n                ok\n\n"
                                "[sessione 1; cursore riga 1, colonna 1; 20x3]"));

    // Back on the primary screen, its rows again and the cursor where it was.
    t.Ricevi("\x1B[?1049l");
    EXPECT_EQ(TestoSchermo::Testo(t, 1, 4), QStringLiteral("riga 3\nriga 4\nriga 5\n\n[sessione 4; cursore riga 3, colonna 1; 20x3]"));
}

// A reader never sees half a frame: each frame is one Ricevi, and the rows are copied under the model's lock.
TEST(TestoSchermo, MaiMezzoQuadro)
{
    constexpr int Colonne = 120;
    constexpr int Altezza = 40;
    const auto quadro = [](int k) {
        const char c = static_cast<char>('A' + k % 26);
        QByteArray b = "\x1B[H\x1B[2J";
        for (int r = 0; r < Altezza; ++r)
            b += QByteArray(Colonne - r, c) + (r + 1 < Altezza ? "\r\n" : "");
        return b;
    };
    FTerminale t(Colonne, Altezza, 0);
    t.Ricevi(quadro(0));
    std::atomic<bool> fine{false};
    std::thread scrittore([&] {
        for (int k = 1; k < 1500; ++k)
            t.Ricevi(quadro(k));
        fine = true;
    });
    QString strappato;
    int letti = 0;
    while (strappato.isEmpty() && (!fine.load() || letti == 0)) {
        const QString testo = TestoSchermo::Testo(t, 0, 1);
        const QStringList righe = testo.split(u'\n');
        const QChar c = testo.isEmpty() ? QChar() : testo[0];
        for (int r = 0; r < Altezza; ++r)
            if (righe.size() != Altezza + 1 || righe[r] != QString(Colonne - r, c))
                strappato = testo;
        ++letti;
    }
    scrittore.join();
    EXPECT_EQ(strappato, QString()) << "a torn frame";
}
