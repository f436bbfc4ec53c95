// A session over SSH to a throw-away sshd on the loopback.

#include "SessioneProva.h"

#include "transport/ssh/ServerSsh.h"

namespace Nivara {
namespace {

using Test::ServerSsh;
using Test::SessioneProva;

constexpr int Attesa = 20000; // ms: a bound for a login on a busy machine

TEST_F(SessioneProva, SshSessionAnswersThePromptsThroughTheTerminalAndEndsWithTheShell)
{
    ServerSsh server;
    if (!server.Problema().isEmpty())
        GTEST_SKIP() << server.Problema().toStdString();
    Connessione record;
    record.Nome = "server";
    record.Tipo = "SSH";
    record.Host = ServerSsh::Destinazione();
    record.Numero = server.Porta();
    record.OpzioniSsh = server.Opzioni();
    record.ChiaveSsh = server.ChiaveUtente();
    record.Invio = "CR+LF"; // not applied: ssh gets the keys as they are
    record.Eco = true;
    record.Salva(*settings);
    SessioneTerminale& s = Nuova();

    ASSERT_EQ(s.Connetti("server"), std::nullopt);
    EXPECT_FALSE(s.McpStato().contains("invio="));
    ASSERT_TRUE(Entro([&] { return Schermo().contains("(yes/no"); }, Attesa)) << Schermo().toStdString();
    EXPECT_EQ(s.McpInvia("yes", true), "ok, mandati 4 byte");
    ASSERT_TRUE(Entro([&] { return Schermo().contains("Permanently added"); }, Attesa)) << Schermo().toStdString();

    EXPECT_EQ(s.McpInvia("stty size; echo SEGNO_$((6*7))", true).left(10), "ok, mandat");
    ASSERT_TRUE(Entro([&] { return Schermo().contains("SEGNO_42"); }, Attesa)) << Schermo().toStdString();
    // The size of the view reached ssh; the typed text is nowhere in the log.
    EXPECT_TRUE(Schermo().contains(QStringLiteral("%1 %2\n").arg(s.RigheVista()).arg(s.ColonneVista())));
    EXPECT_FALSE(TuttoIlLog().join('\n').contains("SEGNO"));
    EXPECT_FALSE(TuttoIlLog().join('\n').contains("yes"));

    EXPECT_EQ(s.McpInvia("exit", true).left(2), "ok");
    ASSERT_TRUE(Entro([&] { return !s.Connessa(); }, Attesa));
    EXPECT_EQ(s.TestoStato(), Prefisso() + "sessione ssh finita");
}

} // namespace
} // namespace Nivara
