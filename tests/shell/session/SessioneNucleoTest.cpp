// The session core on its own, with no widget anywhere: what the widget relies on hearing from it.

#include "shell/session/Sessione.h"

#include "connections/record/Connessione.h"
#include "support/CartellaImpostazioni.h"
#include "support/Entro.h"
#include "support/PeerLoopback.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace Nivara {
namespace {

using Test::Ascolto;
using Test::Capo;
using Test::Entro;

// A Qt Core application only: a widget anywhere in the core would fail here.
QCoreApplication& App()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        return *app;
    static int argc = 1;
    static char nome[] = "nivara-test";
    static char* argv[] = {nome, nullptr};
    return *new QCoreApplication(argc, argv);
}

TEST(Sessione, TheCoreAloneConnectsCarriesBytesAndTellsWhatChanged)
{
    App();
    Nivara::Test::CartellaImpostazioni cartella;
    const auto settings = cartella.Apri();
    Ascolto peer;
    Connessione c;
    c.Nome = QStringLiteral("nudo");
    c.Tipo = QStringLiteral("TCP");
    c.Host = QStringLiteral("127.0.0.1");
    c.Numero = peer.Porta();
    c.Invio = QStringLiteral("CR+LF");
    c.Eco = false;
    c.Lf = true;
    c.Salva(*settings);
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
    // A loss, not a close on request: the title keeps the connection's name.
    EXPECT_TRUE(s.Persa());
    EXPECT_EQ(s.TitoloAutomatico(), QStringLiteral("nudo"));
    s.Termina();
}

} // namespace
} // namespace Nivara
