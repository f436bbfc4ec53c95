// The scrollbar and the scrolled-back indicator, and the search bar (Ctrl+Shift+F) on filled scrollbacks:
// range and position, hidden on the alternate screen, the indicator's text, next/previous/round the ends,
// counts, case, regular expressions and their error, the highlighted cells, Escape.
#include "VistaProva.h"

#include "terminal/view/FTerminaleBarraRicerca.h"
#include "terminal/view/FTerminaleBarraScorrimento.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <cmath>
#include <mutex>

using FONDA::RENDER::FTerminaleBarraRicerca;
using FONDA::RENDER::FTerminaleBarraScorrimento;
using FONDA::RENDER::FTerminaleVista;
using Nivara::Test::VistaProva;

namespace {

// Lines "riga N" with "alfa" on every tenth, the last one on the screen.
QByteArray Righe(int quante)
{
    QByteArray b;
    for (int i = 0; i < quante; ++i) {
        b += "riga " + QByteArray::number(i);
        if (i % 10 == 3)
            b += " alfa";
        if (i % 50 == 13)
            b += " ALFA";
        b += "\r\n";
    }
    return b;
}

int Storico(FTerminaleVista& v)
{
    std::lock_guard lock(v.Terminale().Blocco);
    return v.Terminale().RigheStorico();
}

} // namespace

class VistaRicerca : public VistaProva {
protected:
    // Lets the view take its frame step (the scrollbar follows the frames).
    void Passo(FTerminaleVista& v)
    {
        QCoreApplication::processEvents();
        v.Batti();
    }
};

TEST_F(VistaRicerca, ScrollbarFollowsThePositionAndHidesOnTheAlternateScreen)
{
    FTerminaleVista& v = Vista(30, 5, 5000);
    v.Terminale().Ricevi(Righe(2000));
    Passo(v);
    QScrollBar* barra = v.BarraScorrimento()->Barra();
    QPushButton* indicatore = v.BarraScorrimento()->Indicatore();
    const int storico = Storico(v);
    ASSERT_EQ(storico, 1996);
    EXPECT_TRUE(barra->isVisible());
    EXPECT_EQ(barra->maximum(), storico);
    EXPECT_EQ(barra->value(), storico);
    EXPECT_EQ(barra->pageStep(), 5);
    EXPECT_FALSE(indicatore->isVisible());
    EXPECT_LE(barra->geometry().right(), v.width() - 1);

    v.Sfoglia(1234);
    Passo(v);
    EXPECT_EQ(barra->value(), storico - 1234);
    EXPECT_TRUE(indicatore->isVisible());
    EXPECT_EQ(indicatore->text(), QStringLiteral("\u2191 1.234 righe"));
    EXPECT_EQ(FTerminaleBarraScorrimento::TestoIndicatore(1), QStringLiteral("\u2191 1 riga"));
    EXPECT_EQ(FTerminaleBarraScorrimento::TestoIndicatore(100000), QStringLiteral("\u2191 100.000 righe"));

    // Dragging the bar scrolls the view; the indicator's click goes back to the bottom.
    barra->setValue(storico - 20);
    EXPECT_EQ(v.Scorrimento(), 20);
    Passo(v);
    EXPECT_EQ(indicatore->text(), QStringLiteral("\u2191 20 righe"));
    indicatore->click();
    EXPECT_EQ(v.Scorrimento(), 0);
    Passo(v);
    EXPECT_FALSE(indicatore->isVisible());
    EXPECT_EQ(barra->value(), storico);

    // A typed key goes back to the bottom too.
    v.Sfoglia(7);
    ASSERT_TRUE(Fuoco());
    QTest::keyClick(&v, Qt::Key_X);
    EXPECT_EQ(v.Scorrimento(), 0);
    EXPECT_EQ(dati_, "x");

    v.Terminale().Ricevi("\x1b[?1049h");
    Passo(v);
    EXPECT_FALSE(barra->isVisible());
    v.Terminale().Ricevi("\x1b[?1049l");
    Passo(v);
    EXPECT_TRUE(barra->isVisible());
}

// Whatever the width, with the gutter or without, the bar lies right of the last column: it never covers text.
TEST_F(VistaRicerca, TheScrollbarNeverCoversTheLastColumn)
{
    FTerminaleVista& v = Vista(30, 5, 5000);
    v.Terminale().Ricevi(Righe(200));
    const QSize base = v.size();
    for (const bool orari : {false, true}) {
        v.ImpostaOrari(orari);
        for (int piu = 0; piu < static_cast<int>(std::ceil(v.LarghezzaCella())) + 1; ++piu) {
            v.resize(base + QSize(piu, 0));
            ASSERT_TRUE(QTest::qWaitFor([&] { return v.size() == base + QSize(piu, 0); }));
            Passo(v);
            const double fine = FTerminaleVista::Margine + v.Colonnino() + v.Terminale().Colonne() * v.LarghezzaCella();
            EXPECT_GE(v.BarraScorrimento()->Barra()->geometry().left(), static_cast<int>(std::ceil(fine)))
                << "width " << v.width() << (orari ? " with the gutter" : "");
        }
    }
}

TEST_F(VistaRicerca, SearchBarStepsCountsAndScrollsToMatches)
{
    FTerminaleVista& v = Vista(30, 5, 5000);
    v.Terminale().Ricevi(Righe(1000));
    Passo(v);
    ASSERT_TRUE(Fuoco());
    QTest::keyClick(&v, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    FTerminaleBarraRicerca* barra = v.BarraRicerca();
    ASSERT_NE(barra, nullptr);
    EXPECT_TRUE(barra->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return barra->Campo()->hasFocus(); }));
    EXPECT_TRUE(dati_.isEmpty()) << "the gesture is not sent to the host";

    QTest::keyClicks(barra->Campo(), QStringLiteral("alfa"));
    // 100 lines hold "alfa", 20 of them "ALFA" too; the case is ignored: 120, the newest current.
    EXPECT_EQ(barra->Conteggio(), QStringLiteral("120 di 120"));
    EXPECT_EQ(barra->Attuale().Riga, 993 - 0);
    QTest::keyClick(barra->Campo(), Qt::Key_Return);
    EXPECT_EQ(barra->Conteggio(), QStringLiteral("1 di 120")) << "round the end";
    EXPECT_EQ(barra->Attuale().Riga, 3);
    // The view scrolled back to show the match.
    const int storico = Storico(v);
    EXPECT_GE(3, storico - v.Scorrimento());
    EXPECT_LT(3, storico - v.Scorrimento() + 5);
    QTest::keyClick(barra->Campo(), Qt::Key_Return);
    EXPECT_EQ(barra->Conteggio(), QStringLiteral("2 di 120"));
    EXPECT_EQ(barra->Attuale().Riga, 13);
    EXPECT_EQ(barra->Attuale().Colonna, 8);
    QTest::keyClick(barra->Campo(), Qt::Key_Return);
    EXPECT_EQ(barra->Attuale().Riga, 13) << "the second match on the same row";
    EXPECT_EQ(barra->Attuale().Colonna, 13);
    QTest::keyClick(barra->Campo(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(barra->Campo(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(barra->Campo(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(barra->Conteggio(), QStringLiteral("120 di 120")) << "round the start";

    barra->Maiuscole()->setChecked(true);
    EXPECT_EQ(barra->Conteggio(), QStringLiteral("100 di 100"));
    barra->Regex()->setChecked(true);
    barra->Campo()->setText(QStringLiteral("^riga 9\\d3 alfa ALFA$"));
    EXPECT_EQ(barra->Conteggio(), QStringLiteral("2 di 2")); // 913 and 963
    barra->Campo()->setText(QStringLiteral("riga (9"));
    EXPECT_EQ(barra->Conteggio(), QStringLiteral("Espressione regolare non valida (posizione 8)"));
    EXPECT_EQ(barra->Ricerca()->Attiva(), false);
    barra->Campo()->setText(QStringLiteral("nulla"));
    EXPECT_EQ(barra->Conteggio(), QStringLiteral("nessuna corrispondenza"));

    // Output that arrives meanwhile is found at the next step.
    barra->Regex()->setChecked(false);
    barra->Campo()->setText(QStringLiteral("nuova"));
    v.Terminale().Ricevi("una riga nuova\r\n");
    QTest::keyClick(barra->Campo(), Qt::Key_Return);
    EXPECT_EQ(barra->Conteggio(), QStringLiteral("1 di 1"));

    QTest::keyClick(barra->Campo(), Qt::Key_Escape);
    EXPECT_FALSE(barra->isVisible());
    EXPECT_EQ(barra->Ricerca(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return v.hasFocus(); }));
    EXPECT_TRUE(dati_.isEmpty());
}

TEST_F(VistaRicerca, MatchesOnScreenAreHighlighted)
{
    // Below the bar, which sits at the top right.
    FTerminaleVista& v = Vista(20, 8, 100);
    v.Terminale().Ricevi("\r\n\r\n\r\n\r\nx y . x y\r\nnulla");
    const auto [sfondo, giallo] = Cerca(v, QStringLiteral("x y"));
    ASSERT_EQ(v.BarraRicerca()->Conteggio(), QStringLiteral("2 di 2"));
    const std::uint32_t tenue = FONDA::RENDER::FTerminalePittore::Mescola(giallo, sfondo);
    const QImage img = v.Immagine();
    // The blanks inside the matches: the current one (the last) in the whole colour, the other half way.
    ASSERT_LT(v.BarraRicerca()->geometry().bottom(), Punto(4, 0, 0, 0).y());
    EXPECT_EQ(Pixel(img, 4, 1), tenue & 0xFFFFFFu);
    EXPECT_EQ(Pixel(img, 4, 7), giallo & 0xFFFFFFu);
    EXPECT_EQ(Pixel(img, 4, 4, 0.5, 0.1), sfondo & 0xFFFFFFu);
    EXPECT_EQ(Pixel(img, 5, 7, 0.5, 0.1), sfondo & 0xFFFFFFu);
    // Closed: no highlight.
    v.BarraRicerca()->Chiudi();
    const QImage chiusa = v.Immagine();
    EXPECT_EQ(Pixel(chiusa, 4, 1), sfondo & 0xFFFFFFu);
    EXPECT_EQ(Pixel(chiusa, 4, 7), sfondo & 0xFFFFFFu);
}
