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
// answers the client. When that window ends, the call it had not answered fails, the bridge stays, and the
// next call starts a new window, which hears the client's initialize again; the bridge ends when its input does.
TEST_F(McpPonteTest, StartsAWindowWhenNoneRunsAndAnotherWhenItCloses)
{
    Ponte ponte;
    ponte.Scrivi(Inizia());
    const QByteArray risposta = ponte.Riga();
    EXPECT_TRUE(risposta.contains("\"serverInfo\":{\"name\":\"prova-finestra\",\"version\":\"1.0\"}"))
        << risposta.toStdString();
    ASSERT_TRUE(Attendi([&] { return Finestre(filePid).size() == 1; }));
    ponte.Scrivi(Chiamata(2, QStringLiteral("pid")) + "\n");
    const QByteArray pid = ponte.Riga();
    const int prima = Finestre(filePid).front();
    EXPECT_TRUE(pid.contains("\"text\":\"" + QByteArray::number(prima) + "\"")) << pid.toStdString();
    EXPECT_NE(prima, static_cast<int>(ponte.Processo().processId()));

    ponte.Scrivi(Chiamata(3, QStringLiteral("attendi")) + "\n");
    ponte.Scrivi(Chiamata(4, QStringLiteral("eco")) + "\n"); // answered while 3 waits
    EXPECT_TRUE(ponte.Riga().startsWith("{\"jsonrpc\":\"2.0\",\"id\":4,\"result\""));
    // A call the client cancels gets no reply from the window, nor a failure from the bridge later.
    ponte.Scrivi(Chiamata(6, QStringLiteral("attendi")) + "\n" +
                 R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":6}})" + "\n");
    ponte.Scrivi(Ping(7) + "\n");
    EXPECT_EQ(ponte.Riga(), Pong(7));
    ::kill(prima, SIGTERM);
    EXPECT_EQ(ponte.Riga(), "{\"jsonrpc\":\"2.0\",\"id\":3,\"error\":{\"code\":-32000,\"message\":\"finestra di "
                            "NIVARA chiusa\"}}");
    ASSERT_TRUE(Attendi([&] { return ponte.Processo().state() == QProcess::Running && Finestre(filePid).size() == 1; }));

    ponte.Scrivi(Chiamata(5, QStringLiteral("pid")) + "\n");
    const QByteArray dopo = ponte.Riga();
    ASSERT_EQ(Finestre(filePid).size(), 2) << dopo.toStdString();
    const int seconda = Finestre(filePid).back();
    EXPECT_NE(seconda, prima);
    EXPECT_TRUE(dopo.contains("\"id\":5,") && dopo.contains("\"text\":\"" + QByteArray::number(seconda) + "\""))
        << dopo.toStdString();

    ponte.ChiudiIngresso();
    EXPECT_EQ(ponte.Fine(), 0);
    EXPECT_EQ(QString::fromUtf8(ponte.Errori()),
              QStringLiteral("NIVARA: finestra chiusa; la prossima chiamata raggiunge o avvia una finestra nuova\n"));
    EXPECT_TRUE(ponte.Resto().isEmpty()) << ponte.Resto().toStdString(); // nor the answer to the repeated initialize
}

// A window that switched its pipe off still runs: the bridge starts no other one, and the call fails.
TEST_F(McpPonteTest, StartsNoWindowWhileTheOneThatClosedItsPipeStillRuns)
{
    Ponte ponte({QStringLiteral("NIVARA_PROVA_ATTESA=100")});
    ponte.Scrivi(Inizia());
    EXPECT_FALSE(ponte.Riga().isEmpty());
    ponte.Scrivi(Chiamata(2, QStringLiteral("spegni")) + "\n");
    EXPECT_TRUE(ponte.Riga().startsWith("{\"jsonrpc\":\"2.0\",\"id\":2,")); // its reply, or its failure
    ASSERT_TRUE(Attendi([&] {
        ponte.Processo().waitForReadyRead(20); // also takes in what came on standard error
        return ponte.Errori().contains("NIVARA: finestra chiusa");
    }));

    ponte.Scrivi(Chiamata(3, QStringLiteral("pid")) + "\n");
    EXPECT_EQ(ponte.Riga(), "{\"jsonrpc\":\"2.0\",\"id\":3,\"error\":{\"code\":-32000,\"message\":\"finestra di "
                            "NIVARA non raggiungibile\"}}");
    EXPECT_EQ(Finestre(filePid).size(), 1);
    ponte.ChiudiIngresso();
    EXPECT_EQ(ponte.Fine(), 0);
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
