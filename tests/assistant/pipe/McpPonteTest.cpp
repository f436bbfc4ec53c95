#include "assistant/pipe/McpPonte.h"
#include "assistant/pipe/PipeLocale.h"
#include "assistant/pipe/PipeProva.h"

#include <gtest/gtest.h>

namespace Nivara {
namespace {

using namespace Nivara::Test;

QByteArray Inizia()
{
    return "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\","
           "\"capabilities\":{},\"clientInfo\":{\"name\":\"prova\",\"version\":\"1\"}}}\n";
}

QList<int> Finestre(const QString& filePid)
{
    QList<int> pid;
    for (const QByteArray& riga : ReadAll(filePid).split('\n'))
        if (riga.toInt() > 0)
            pid.append(riga.toInt());
    return pid;
}

using McpPonteTest = PipeFixture;

// No window runs: the bridge starts the program (the stand-in, as its own executable), waits for its pipe and
// answers the client; when that window ends, the bridge ends with status 0.
TEST_F(McpPonteTest, StartsAWindowWhenNoneRuns)
{
    Ponte ponte;
    ponte.Scrivi(Inizia());
    const QByteArray risposta = ponte.Riga();
    EXPECT_TRUE(risposta.contains("\"serverInfo\":{\"name\":\"prova-finestra\",\"version\":\"1.0\"}"))
        << risposta.toStdString();
    ASSERT_TRUE(Attendi([&] { return Finestre(filePid).size() == 1; }));
    ponte.Scrivi(Chiamata(2, QStringLiteral("pid")) + "\n");
    const QByteArray pid = ponte.Riga();
    EXPECT_TRUE(pid.contains("\"text\":\"" + QByteArray::number(Finestre(filePid).front()) + "\""))
        << pid.toStdString();
    EXPECT_NE(Finestre(filePid).front(), static_cast<int>(ponte.Processo().processId()));

    // The window goes away: the bridge's pipe ends, and so does the bridge.
    ::kill(Finestre(filePid).front(), SIGTERM);
    EXPECT_EQ(ponte.Fine(), 0);
    EXPECT_TRUE(ponte.Errori().isEmpty()) << ponte.Errori().toStdString();
}

TEST_F(McpPonteTest, EndsWithStatusOneWhenTheProgramCannotStart)
{
    Ponte ponte({QStringLiteral("NIVARA_PROVA_PROGRAMMA=/nessuna/cartella/nivara")});
    EXPECT_EQ(ponte.Fine(), 1);
    const QString errori = QString::fromUtf8(ponte.Errori());
    EXPECT_TRUE(errori.startsWith(QStringLiteral("NIVARA non parte: "))) << errori.toStdString();
    EXPECT_EQ(errori.count(u'\n'), 2);
    EXPECT_TRUE(errori.endsWith(QStringLiteral("\nNIVARA: la finestra non risponde sulla pipe ") + nome + u'\n'));
    EXPECT_TRUE(ponte.Resto().isEmpty());
}

// Like a window whose "mcp.attivo" is false: it starts but never listens, and the bridge gives up.
TEST_F(McpPonteTest, EndsWithStatusOneWhenTheStartedWindowNeverListens)
{
    Ponte ponte({QStringLiteral("NIVARA_PROVA_SPENTO=1"), QStringLiteral("NIVARA_PROVA_TENTATIVI=3"),
                 QStringLiteral("NIVARA_PROVA_ATTESA=100")});
    EXPECT_EQ(ponte.Fine(), 1);
    EXPECT_EQ(QString::fromUtf8(ponte.Errori()),
              QStringLiteral("NIVARA: la finestra non risponde sulla pipe ") + nome + u'\n');
    EXPECT_TRUE(Attendi([&] { return Finestre(filePid).size() == 1; })) << "one window was started";
}

// With NIVARA_PIPE empty the bridge looks for the user's own name.
TEST_F(McpPonteTest, EmptyPipeVariableMeansTheUsersName)
{
    Ponte ponte({QStringLiteral("NIVARA_PIPE="), QStringLiteral("NIVARA_PROVA_PROGRAMMA=/nessuna/cartella/nivara")});
    EXPECT_EQ(ponte.Fine(), 1);
    EXPECT_TRUE(QString::fromUtf8(ponte.Errori())
                    .endsWith(QStringLiteral("sulla pipe ") + PipeLocale::NomeSicuro(PipeLocale::NomeUtente()) +
                              u'\n'));
}

} // namespace
} // namespace Nivara
