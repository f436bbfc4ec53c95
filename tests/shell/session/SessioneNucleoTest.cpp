// The session core on its own, with no widget anywhere: what the widget relies on hearing from it.

#include "SessioneProva.h"

#include "shell/session/Sessione.h"
#include "support/PeerLoopback.h"

#include <QSignalSpy>

namespace Nivara {
namespace {

using Test::Ascolto;
using Test::Capo;
using Test::SessioneProva;

TEST_F(SessioneProva, TheCoreAloneConnectsCarriesBytesAndTellsWhatChanged)
{
    Ascolto peer;
    Rete("nudo", peer.Porta(), "CR+LF", false, true);
    Sessione s(*settings);
    QStringList visti; // the signals in the order they came
    QObject::connect(&s, &Sessione::Scelta, [&](const QString& nome) { visti << "scelta " + nome; });
    QObject::connect(&s, &Sessione::Aperta, [&] { visti << "aperta"; });
    QObject::connect(&s, &Sessione::Cambiata, [&] { visti << "cambiata"; });
    QSignalSpy stato(&s, &Sessione::StatoCambiato);

    ASSERT_EQ(s.Connetti("nudo"), std::nullopt);
    Capo capo = peer.Accetta();
    ASSERT_TRUE(capo.Valido());
    EXPECT_EQ(visti, QStringList({"scelta nudo", "cambiata", "aperta"}));
    ASSERT_FALSE(stato.isEmpty());
    EXPECT_EQ(stato.last().at(0).toString(), s.TestoStato());
    EXPECT_TRUE(s.TestoStato().startsWith(QStringLiteral("[%1] connesso: nudo").arg(s.Id())));

    // Received LF becomes CR LF on the screen; typed Enter goes out as the connection wants it.
    ASSERT_TRUE(capo.Manda("uno\ndue"));
    ASSERT_TRUE(Entro([&] { return s.McpSchermo(0).contains("\nuno\ndue"); })) << s.McpSchermo(0).toStdString();
    s.DallaTastiera("ls\r");
    EXPECT_EQ(capo.Leggi(4), "ls\r\n");
    EXPECT_EQ(s.McpLeggiUscita(0, ""), "uno\ndue");

    // The peer's close reaches the core through its own thread's event loop, with no widget to post to.
    visti.clear();
    capo.Chiudi();
    ASSERT_TRUE(Entro([&] { return !s.Connessa(); }));
    EXPECT_EQ(visti, QStringList({"cambiata"}));
    EXPECT_EQ(s.TitoloAutomatico(), QStringLiteral("Terminale %1").arg(s.Id()));
    s.Termina();
}

} // namespace
} // namespace Nivara
