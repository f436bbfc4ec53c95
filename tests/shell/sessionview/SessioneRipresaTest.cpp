// What a connection leaves behind for the next one: the modes a full-screen program turned on, and the
// marks of a lost connection, against real loopback peers.

#include "SessioneProva.h"

#include "support/PeerLoopback.h"

#include "fui/themes/FResources.h"
#include "fui/themes/FThemes.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>

namespace Nivara {
namespace {

using Test::Ascolto;
using Test::Capo;

// What htop sends on starting: the alternate screen, the cursor hidden, mouse and focus reports (SGR
// encoding), bracketed paste, the cursor keys' and the keypad's application modes, a scrolling region
// and a colour; then a screenful of its own.
const QByteArray ModiDiHtop = "\x1b[?1049h\x1b[?25l\x1b[?1000h\x1b[?1006h\x1b[?1004h\x1b[?2004h\x1b[?1h\x1b="
                              "\x1b[5;10r\x1b[1;31mschermata di htop";

class SessioneRipresa : public Test::SessioneProva {
protected:
    void SetUp() override
    {
        SessioneProva::SetUp();
        FUI::FThemes::Standard().Put();
    }

    // A wheel step over the middle of the view, as the user gives it.
    void Rotella(SessioneTerminale& s)
    {
        const QPointF centro(s.Vista()->width() / 2.0, s.Vista()->height() / 2.0);
        QWheelEvent evento(centro, s.Vista()->mapToGlobal(centro), QPoint(), QPoint(0, 120), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(s.Vista(), &evento);
    }

    // A session connected to the peer, which has sent what htop sends after the given text.
    Capo InHtop(const Ascolto& peer, const QByteArray& prima = {})
    {
        Rete("banco", peer.Porta());
        SessioneTerminale& s = Nuova();
        EXPECT_EQ(s.Connetti("banco"), std::nullopt);
        Capo capo = peer.Accetta();
        EXPECT_TRUE(capo.Manda(prima + ModiDiHtop));
        EXPECT_TRUE(SulloSchermo("schermata di htop"));
        return capo;
    }

    // The main screen with the cursor shown; the wheel scrolls the view and reports nothing, the arrow goes
    // out as a plain cursor key.
    void ComeNuovo(const Capo& capo)
    {
        FONDA::RENDER::FTerminale& t = sessione->Terminale();
        {
            std::lock_guard guardia(t.Blocco);
            EXPECT_FALSE(t.InAlternativo());
            EXPECT_TRUE(t.CursoreVisibile);
            EXPECT_EQ(t.MargineAlto(), 0);
            EXPECT_EQ(t.MargineBasso(), t.Righe() - 1);
        }
        Rotella(*sessione);
        QTest::keyClick(sessione->Vista(), Qt::Key_Up);
        EXPECT_EQ(capo.Leggi(3), QByteArray("\x1b[A"));
    }

    QLabel* LineaDiStato(SessioneTerminale& s)
    {
        for (QLabel* etichetta : s.findChildren<QLabel*>())
            if (etichetta->text() == s.TestoStato())
                return etichetta;
        return nullptr;
    }

    // Whether the status line's text is drawn in a warm colour (the warning's) rather than in the grey ink.
    bool StatoInAvviso(SessioneTerminale& s)
    {
        QLabel* stato = LineaDiStato(s);
        if (!stato)
            return false;
        const QImage immagine = stato->grab().toImage();
        for (int y = 0; y < immagine.height(); ++y)
            for (int x = 0; x < immagine.width(); ++x) {
                const QColor c = immagine.pixelColor(x, y);
                if (c.red() - c.blue() > 60)
                    return true;
            }
        return false;
    }
};

TEST_F(SessioneRipresa, TheNextConnectionAfterAFullScreenProgramDroppedStartsWithTheModesReset)
{
    Ascolto peer;
    Capo primo = InHtop(peer, "testo di prima\r\n");
    SessioneTerminale& s = *sessione;
    primo.Chiudi();
    ASSERT_TRUE(Entro([&] { return !s.Connessa(); }));

    ASSERT_EQ(s.Connetti("banco"), std::nullopt);
    Capo secondo = peer.Accetta();
    ASSERT_TRUE(secondo.Valido());
    EXPECT_TRUE(Schermo().contains("testo di prima"));
    EXPECT_FALSE(Schermo().contains("schermata di htop"));
    ComeNuovo(secondo);
    // Text from the new host is drawn in the default colours.
    ASSERT_TRUE(secondo.Manda("nuovo"));
    ASSERT_TRUE(SulloSchermo("nuovo"));
    FONDA::RENDER::FTerminale& t = s.Terminale();
    std::lock_guard guardia(t.Blocco);
    EXPECT_EQ(t.Stile, FONDA::RENDER::FTerminaleStile{});
}

TEST_F(SessioneRipresa, ReimpostaTerminaleResetsTheModesAndClearsTheScreenOfTheLiveConnection)
{
    Ascolto peer;
    Capo capo = InHtop(peer);
    SessioneTerminale& s = *sessione;

    // From the context menu, as the user gives it.
    QAction* voce = nullptr;
    for (QAction* a : s.MenuContestuale()->actions())
        if (a->text() == "Reimposta terminale")
            voce = a;
    ASSERT_NE(voce, nullptr);
    voce->trigger();

    EXPECT_TRUE(s.Connessa());
    EXPECT_FALSE(Schermo().contains("schermata di htop"));
    EXPECT_EQ(Riga(0), QString());
    ComeNuovo(capo);
}

TEST_F(SessioneRipresa, ALostConnectionKeepsItsNameMarkedAndItsReasonInWarningUntilTheNextConnect)
{
    Ascolto peer;
    Ascolto altro;
    Rete("altro", altro.Porta());
    Rete("banco", peer.Porta());
    SessioneTerminale& s = Nuova(QStringLiteral("altro"));
    ASSERT_EQ(s.Connetti("banco"), std::nullopt);
    Capo primo = peer.Accetta();
    EXPECT_EQ(s.TitoloAutomatico(), "banco");
    EXPECT_FALSE(StatoInAvviso(s));

    // The peer goes away.
    primo.Chiudi();
    ASSERT_TRUE(Entro([&] { return !s.Connessa(); }));
    EXPECT_TRUE(s.Persa());
    EXPECT_EQ(s.TitoloAutomatico(), "\u26a0 banco");
    EXPECT_EQ(s.Nucleo().TitoloAutomatico(), "banco");
    EXPECT_EQ(s.TestoStato(), Prefisso() + "connessione chiusa dal server");
    EXPECT_TRUE(StatoInAvviso(s));
    // Renaming the tab does not wipe the reason from the status line.
    s.Rinomina("");
    EXPECT_EQ(s.TestoStato(), Prefisso() + "connessione chiusa dal server");
    EXPECT_TRUE(StatoInAvviso(s));

    // One command (F5's) connects the lost connection again, and the marks go.
    s.ConnettiOChiudi();
    Capo secondo = peer.Accetta();
    ASSERT_TRUE(secondo.Valido());
    ASSERT_TRUE(Entro([&] { return s.Connessa(); })); // the attempt runs off the UI thread
    EXPECT_EQ(s.ConnessioneA()->Nome, "banco");
    EXPECT_FALSE(s.Persa());
    EXPECT_EQ(s.TitoloAutomatico(), "banco");
    EXPECT_TRUE(s.TestoStato().startsWith(Prefisso() + "connesso: banco"));
    EXPECT_FALSE(StatoInAvviso(s));

    // The user's own disconnect is no loss: the tab falls back to its number, the status to the ink.
    s.ConnettiOChiudi();
    EXPECT_FALSE(s.Connessa());
    EXPECT_FALSE(s.Persa());
    EXPECT_EQ(s.TitoloAutomatico(), QStringLiteral("Terminale %1").arg(s.Id()));
    EXPECT_EQ(s.TestoStato(), Prefisso() + "disconnesso");
    EXPECT_FALSE(StatoInAvviso(s));
}

} // namespace
} // namespace Nivara
