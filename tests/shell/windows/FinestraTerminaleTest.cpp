// The detached terminal window: its size from the main window, and what closing it by hand does.

#include "FinestraProva.h"

#include "shell/windows/ConfermaChiusura.h"
#include "shell/windows/FinestraTerminale.h"

#include <QLabel>
#include <QPointer>

namespace Nivara {
namespace {

using Test::Ascolto;
using Test::Capo;
using Test::FinestraProva;

// Four fifths of 1000 x 600 is 800 x 480. From 700 x 450 the result would be 560 x 360, so both
// sides are raised to the floor of 600 x 400, which in the last case is larger than the main
// window itself.
TEST_F(FinestraProva, DetachedWindowIsFourFifthsOfTheMainWindowWithAFloor)
{
    struct Caso {
        QSize principale;
        QSize attesa;
    } casi[] = {
        {{1000, 600}, {800, 480}},
        {{700, 450}, {600, 400}},
        {{500, 300}, {600, 400}},
    };
    for (const Caso& c : casi) {
        QWidget principale;
        principale.resize(c.principale);
        // The session is made on the heap and deleted below by the test, because the window must
        // hand it back when it goes.
        auto* sessione = new SessioneTerminale(*settings);
        {
            // The inner block ends the window's life before the checks that follow it.
            FinestraTerminale w(sessione, &principale);
            EXPECT_EQ(w.size(), c.attesa) << c.principale.width() << "x" << c.principale.height();
            EXPECT_TRUE(sessione->Staccata());
            EXPECT_EQ(sessione->parentWidget()->window(), &w);
        }
        // The window only showed the session: it leaves it alive and free.
        EXPECT_EQ(sessione->parentWidget(), nullptr);
        // The command bar is checked separately, since its parent can be another widget than the
        // session.
        EXPECT_EQ(sessione->BarraComandi()->parentWidget(), nullptr);
        delete sessione;
    }
}

TEST_F(FinestraProva, ClosingADetachedWindowByHandEndsItsSessionAndConnection)
{
    Ascolto ascolto;
    Rete("eco", ascolto.Porta());
    // The question before a live connection is dropped has tests of its own (ConfermaChiusuraTest).
    settings->Change(ConfermaChiusura::Chiave, false);
    FinestraPrincipale& f = Mostra();
    SessioneTerminale* s = f.Attiva();
    ASSERT_EQ(s->Connetti("eco"), std::nullopt);
    Capo capo = ascolto.Accetta();
    ASSERT_TRUE(capo.Valido());
    const int numero = s->Id();

    f.Stacca(s);
    QPointer<FinestraTerminale> w(f.Staccate().at(s));
    int chiusa = 0;
    QObject::connect(w.data(), &FinestraTerminale::Chiusa, [&](SessioneTerminale* quale) { chiusa += quale == s; });
    EXPECT_TRUE(w->close());
    Smaltisci();

    EXPECT_EQ(chiusa, 1);
    EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(f.Staccate().empty());
    EXPECT_EQ(std::as_const(f).TrovaSessione(numero), nullptr);
    EXPECT_EQ(f.Sessioni().size(), 1);
    EXPECT_EQ(f.Schede()->count(), 1) << "the tab made when it was detached stays";
    EXPECT_TRUE(Log().contains("[" + QString::number(numero) + "] chiusa «eco»: terminale chiuso"));
    EXPECT_EQ(capo.Leggi(1), QByteArray()) << "the peer sees the end of the connection";
}

TEST_F(FinestraProva, ReleasedWindowGivesTheSessionBackWithoutReportingAClose)
{
    auto* sessione = new SessioneTerminale(*settings);
    auto* w = new FinestraTerminale(sessione, nullptr);
    int chiusa = 0;
    QObject::connect(w, &FinestraTerminale::Chiusa, [&] { ++chiusa; });
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));

    // Unlike a close by hand, Rilascia hides the window and returns the session without emitting
    // Chiusa.
    EXPECT_EQ(w->Rilascia(), sessione);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(chiusa, 0);
    EXPECT_FALSE(sessione->Staccata());
    EXPECT_EQ(sessione->parentWidget(), nullptr);
    EXPECT_EQ(sessione->BarraComandi()->parentWidget(), nullptr);
    // Later changes of the session no longer reach the window.
    const QString titolo = w->windowTitle();
    sessione->Rinomina("altro");
    EXPECT_EQ(w->windowTitle(), titolo);
    // Neither object has a parent now, so the test deletes both.
    delete w;
    delete sessione;
}

} // namespace
} // namespace Nivara
