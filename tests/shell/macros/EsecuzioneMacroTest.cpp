// Macros typed into a real session connected to loopback peers: what goes out, in which order, and
// when a run stops (a newer macro, a closed or replaced connection).

#include "MacroProva.h"

#include "shell/macros/EsecuzioneMacro.h"

#include <QSignalSpy>

namespace Nivara {
namespace {

using Nivara::Test::Capo;
using Nivara::Test::Registratore;

using Test::Ascolto;
using Test::Entro;
using Nivara::Test::Lascia;
using Nivara::Test::MacroProva;

// Types macros into a session whose far end is a loopback listener and compares the exact bytes
// that arrive there. Tests build a Macro with Fatta and start it with EsecuzioneMacro::Avvia,
// which returns an empty optional when the run starts and the complaint when it is refused. Corsa
// then finds the run so that a spy can watch Finita, whose argument is the number of lines sent;
// this must happen before events flow, since a short run may end and vanish. The peers record on
// their own thread, so checks wait while events keep the macro's timers going.
Macro Fatta(const QString& nome, const QStringList& righe, int pausa = 0, bool invio = true)
{
    Macro m;
    m.Nome = nome;
    m.Righe = righe;
    m.Pausa = pausa;
    m.Invio = invio;
    return m;
}

// The run the session has just started (a child of the session until it ends).
EsecuzioneMacro* Corsa(SessioneTerminale& s)
{
    // Qt lists children in the order they were added, so the last one is the newest run even if an
    // older one is still there. Null means no run is left.
    const auto corse = s.findChildren<EsecuzioneMacro*>(Qt::FindDirectChildrenOnly);
    return corse.isEmpty() ? nullptr : corse.back();
}

TEST_F(MacroProva, LinesGoOutThroughTheConnectionsEnterTranslation)
{
    // In the first case the line is four characters, A T backslash r: the escape becomes CR, sent
    // as CR LF, and the added Enter gives another CR LF, six bytes in all. The binary case passes
    // its length of 2 because a zero byte would otherwise end the array at once.
    struct Caso {
        const char* perche;
        const char* invio; // the connection's Enter
        Macro macro;
        QByteArray atteso;
    } casi[] = {
        {"\\r in the line and the added Enter both become CR LF", "CR+LF", Fatta("at", {"AT\\r"}),
         QByteArray("AT\r\n\r\n")},
        {"escape notation, Enter as LF", "LF", Fatta("esc", {"\\x1B[2J", "x\\x1"}),
         QByteArray("\x1b[2J\nx\\x1\n")},
        {"no Enter, three lines in order with a pause", "CR", Fatta("tre", {"uno", "due", "tre"}, 150, false),
         QByteArray("unoduetre")},
        {"an empty line sends just Enter; a lone backslash keeps its Enter", "CR",
         Fatta("vuota", {"", "fine\\"}), QByteArray("\rfine\\\r")},
        {"bytes 0 and 255", "CR", Fatta("bin", {"\\0\\xff"}, 0, false), QByteArray("\0\xff", 2)},
    };
    Nuova();
    int numero = 0;
    for (const Caso& c : casi) {
        Ascolto ascolto;
        // A fresh name for each case, c1 to c5, gives each its own saved record with its own
        // Enter.
        auto peer = Collega(QStringLiteral("c%1").arg(++numero), ascolto, c.invio);
        ASSERT_FALSE(EsecuzioneMacro::Avvia(*sessione, c.macro)) << c.perche;
        EsecuzioneMacro* corsa = Corsa(*sessione);
        ASSERT_NE(corsa, nullptr);
        QSignalSpy finita(corsa, &EsecuzioneMacro::Finita);
        EXPECT_EQ(peer->Dati(), QByteArray()) << "the caller gets its answer before the first line";
        ASSERT_TRUE(Entro([&] { return finita.count() == 1; })) << c.perche;
        EXPECT_EQ(finita.at(0).at(0).toInt(), c.macro.Righe.size()) << c.perche;
        // Finita tells that the lines were handed over, not that the recorder thread has read
        // them, hence the wait for the size before the exact comparison.
        EXPECT_TRUE(peer->Attendi([&](const QByteArray& d) { return d.size() >= c.atteso.size(); })) << c.perche;
        EXPECT_EQ(peer->Dati(), c.atteso) << c.perche;
        sessione->Chiudi("disconnesso");
    }
    const QStringList info = Log(FUI::FLogLevel::Info);
    EXPECT_TRUE(info.contains(QStringLiteral("[%1] macro \u00abtre\u00bb: 3 righe").arg(sessione->Id())));
}

TEST_F(MacroProva, RefusedWhenNotConnectedABridgeOrEmpty)
{
    Nuova();
    const QString id = QString::number(sessione->Id());
    EXPECT_EQ(EsecuzioneMacro::Avvia(*sessione, Fatta("m", {"x"})), "sessione " + id + " non connessa");

    Ascolto a, b;
    Rete("A", a.Porta());
    Rete("B", b.Porta());
    ASSERT_FALSE(sessione->ApriPonte("A", "B"));
    // Both ends are taken as bare sockets, with no recorder thread, so that the test can read from
    // A itself below.
    Capo capoA = a.Accetta(), capoB = b.Accetta();
    EXPECT_EQ(EsecuzioneMacro::Avvia(*sessione, Fatta("m", {"x"})), "un ponte non si scrive: si ascolta");
    sessione->Chiudi("disconnesso");

    Ascolto c;
    auto peer = Collega("C", c);
    EXPECT_EQ(EsecuzioneMacro::Avvia(*sessione, Fatta("Vuota", {})), QString::fromUtf8("la macro «Vuota» e' vuota"));
    // Events must flow here: a run started by mistake would send its first line only from the
    // event loop.
    Lascia(50);
    EXPECT_EQ(peer->Dati(), QByteArray());
    EXPECT_EQ(capoA.Leggi(1, std::chrono::milliseconds(50)), QByteArray());
}

TEST_F(MacroProva, ANewerMacroStopsTheRunningOneBeforeItsNextLine)
{
    Nuova();
    Ascolto ascolto;
    auto peer = Collega("P", ascolto);
    // The 400 ms pause leaves a2 pending while B is started.
    ASSERT_FALSE(EsecuzioneMacro::Avvia(*sessione, Fatta("A", {"a1", "a2", "a3"}, 400)));
    QSignalSpy finitaA(Corsa(*sessione), &EsecuzioneMacro::Finita);
    ASSERT_TRUE(peer->AttendiFine("a1\r"));
    ASSERT_FALSE(EsecuzioneMacro::Avvia(*sessione, Fatta("B", {"b1", "b2"})));
    QSignalSpy finitaB(Corsa(*sessione), &EsecuzioneMacro::Finita);
    ASSERT_TRUE(Entro([&] { return finitaA.count() == 1 && finitaB.count() == 1; }));
    // One line counted for A: it ended after a1, and neither a2 nor a3 slips in among B's lines.
    EXPECT_EQ(finitaA.at(0).at(0).toInt(), 1);
    EXPECT_EQ(peer->Dati(), QByteArray("a1\rb1\rb2\r"));
}

TEST_F(MacroProva, APausingMacroSendsNothingMoreOnceItsConnectionIsGone)
{
    struct Caso {
        const char* perche;
        bool altra; // a new connection replaces the old one
        bool dallaParte; // the far end closes, not the user
        int pausa;
    } casi[] = {
        {"closed by the user", false, false, 300},
        // Long enough for the loss to be noticed before the next line is due.
        {"lost: the far end went away", false, true, 1500},
        {"replaced by a new connection", true, false, 300},
    };
    Nuova();
    for (const Caso& c : casi) {
        Ascolto primo, secondo;
        // Saved in each case, but only the replacement case connects to it.
        Rete("Seconda", secondo.Porta());
        auto peer = Collega("Prima", primo);
        ASSERT_FALSE(EsecuzioneMacro::Avvia(*sessione, Fatta("Lenta", {"l1", "l2", "l3"}, c.pausa)));
        QSignalSpy finita(Corsa(*sessione), &EsecuzioneMacro::Finita);
        ASSERT_TRUE(peer->AttendiFine("l1\r")) << c.perche;

        std::unique_ptr<Registratore> nuovo;
        if (c.altra) {
            // Apri replaces the open connection at once, as the connections window does.
            Connessione record = *Connessione::Leggi(*settings, "Seconda");
            ASSERT_FALSE(sessione->Apri(record)) << c.perche;
            nuovo = std::make_unique<Registratore>(secondo.Accetta());
        } else if (c.dallaParte) {
            peer.reset(); // the far end closes its socket
            // Until the session has noticed the loss, the run would still see an open connection.
            ASSERT_TRUE(Entro([&] { return !sessione->Connessa(); })) << c.perche;
        } else {
            sessione->Chiudi("disconnesso");
        }
        ASSERT_TRUE(Entro([&] { return finita.count() == 1; })) << c.perche;
        EXPECT_EQ(finita.at(0).at(0).toInt(), 1) << c.perche;
        Lascia(100);
        // Empty in the lost case, where the recorder was destroyed to close the far end.
        if (peer) {
            EXPECT_EQ(peer->Dati(), QByteArray("l1\r")) << c.perche;
        }
        if (nuovo) {
            EXPECT_EQ(nuovo->Dati(), QByteArray()) << c.perche << ": the rest reached the new device";
        }
        sessione->Chiudi("disconnesso");
    }
}

TEST_F(MacroProva, ARunEndsWithItsSession)
{
    Nuova();
    Ascolto ascolto;
    auto peer = Collega("P", ascolto);
    ASSERT_FALSE(EsecuzioneMacro::Avvia(*sessione, Fatta("M", {"m1", "m2"}, 200)));
    // A QPointer turns null when its object is destroyed, so it can be asked about the run after
    // the session is gone.
    QPointer<EsecuzioneMacro> corsa = Corsa(*sessione);
    ASSERT_TRUE(peer->AttendiFine("m1\r"));
    sessione->Termina();
    delete sessione;
    // TearDown calls Termina on any session still set, so the pointer must not outlive the object.
    sessione = nullptr;
    EXPECT_TRUE(corsa.isNull());
    // Longer than the 200 ms pause, so m2 would have come due by now.
    Lascia(300);
    EXPECT_EQ(peer->Dati(), QByteArray("m1\r"));
}

} // namespace
} // namespace Nivara
