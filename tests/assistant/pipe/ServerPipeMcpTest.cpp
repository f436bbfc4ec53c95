#include "assistant/pipe/PipeProva.h"
#include "assistant/pipe/ServerPipeMcp.h"
#include "fonda/mcp/FJsonRpc.h"
#include "fonda/mcp/FServerMcp.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <future>
#include <sys/stat.h>

namespace Nivara {
namespace {

using FONDA::FChiamataMcp;
using FONDA::FRisultatoMcp;
using FONDA::FServerMcp;
using FUI::FLogLevel;
using namespace Nivara::Test;

// Builds the expected reply without a line end. The result part is serialised by FRisultatoMcp,
// the class the tools return, so a comparison checks the envelope, the id and the text rather than
// a second hand-written format.
QByteArray Risultato(int id, const QString& testo)
{
    return QByteArrayLiteral("{\"jsonrpc\":\"2.0\",\"id\":") + QByteArray::number(id) +
           QByteArrayLiteral(",\"result\":") + FRisultatoMcp().AggiungiTesto(testo).Json().toUtf8() + '}';
}

// The name is pasted in without JSON escaping, so pass only text that needs none. With "cliente"
// and the fixed version 2.5, the disconnect entry in the log later ends with "(cliente 2.5)".
QByteArray Inizia(int id, const QByteArray& cliente)
{
    return QByteArrayLiteral("{\"jsonrpc\":\"2.0\",\"id\":") + QByteArray::number(id) +
           QByteArrayLiteral(",\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\","
                             "\"capabilities\":{},\"clientInfo\":{\"name\":\"") +
           cliente + QByteArrayLiteral("\",\"version\":\"2.5\"}}}");
}

// A window stand-in in this process: the pipe server over an MCP server with test tools.
class ServerPipeTest : public PipeFixture {
protected:
    ServerPipeTest() : mcp(QStringLiteral("prova"), QStringLiteral("1.0"))
    {
        mcp.Aggiungi(QStringLiteral("eco"), QStringLiteral("Rimanda il testo."), QString(),
                     [](const FChiamataMcp& call) {
                         return FRisultatoMcp().AggiungiTesto(QStringLiteral("ok: ") +
                                                              call.Testo(QStringLiteral("testo"), QString()));
                     },
                     true);
        mcp.Aggiungi(QStringLiteral("filo"), QStringLiteral("Il filo che esegue."), QString(),
                     [](const FChiamataMcp&) {
                         return FRisultatoMcp().AggiungiTesto(QThread::currentThread()->objectName());
                     },
                     true);
        mcp.Aggiungi(QStringLiteral("conta"), QStringLiteral("Conta le chiamate."), QString(),
                     [this](const FChiamataMcp&) {
                         ++contati;
                         return FRisultatoMcp().AggiungiTesto(QStringLiteral("ok"));
                     },
                     false);
        mcp.Aggiungi(QStringLiteral("attendi"), QStringLiteral("Aspetta il via del test."), QString(),
                     [this](const FChiamataMcp&) {
                         iniziato = true;
                         rilascio.wait();
                         return FRisultatoMcp().AggiungiTesto(QStringLiteral("ok: rilasciato"));
                     },
                     false);
        // Waits until its call is cancelled (at most the guard time), as a read waits for output.
        mcp.Aggiungi(QStringLiteral("fino_ad_annullata"), QStringLiteral("Aspetta l'annullamento."), QString(),
                     [this](const FChiamataMcp& call) {
                         std::mutex blocco;
                         std::condition_variable_any mai;
                         std::unique_lock guardia(blocco);
                         mai.wait_for(guardia, call.Fermata(), std::chrono::milliseconds(AttesaMassima),
                                      [] { return false; });
                         if (call.Annullata())
                             ++fermate;
                         return FRisultatoMcp().AggiungiTesto(QStringLiteral("finita"));
                     },
                     true);
    }
    void TearDown() override
    {
        Rilascia();
        server.reset();
        concorrente.reset();
        PipeFixture::TearDown();
    }

    // Builds a server without starting it, so that a second one can stand beside the fixture's
    // own. Both feed the same mcp and the same line counter.
    std::unique_ptr<ServerPipeMcp> Nuovo(std::optional<uid_t> uidClienti = std::nullopt)
    {
        return std::make_unique<ServerPipeMcp>(
            [this](const QString& riga) {
                // Counted before the line is parsed, so 0 means that nothing from the client
                // reached the MCP server at all, not merely that no tool ran.
                ++righe;
                return mcp.Elabora(riga);
            },
            [this] { return mcp.Cliente(); }, uidClienti);
    }
    void Avvia(std::optional<uid_t> uidClienti = std::nullopt)
    {
        // The assignment destroys any earlier server before the new one starts, so the two never
        // compete for the name.
        server = Nuovo(uidClienti);
        server->Avvia();
    }
    void Rilascia()
    {
        // A promise accepts a value once and throws the second time. Tests release early and
        // TearDown releases again, so the flag makes the repeat harmless; only the test thread
        // touches it.
        if (!rilasciato) {
            promessa.set_value();
            rilasciato = true;
        }
    }

    FServerMcp mcp;
    std::unique_ptr<ServerPipeMcp> server;
    std::unique_ptr<ServerPipeMcp> concorrente; // over the MCP server itself, as the program runs it
    std::atomic<int> fermate{0};
    // Atomic because client threads write these while the test thread polls them.
    std::atomic<int> contati{0};
    std::atomic<int> righe{0};
    std::atomic<bool> iniziato{false};
    std::promise<void> promessa;
    // Initialised from promessa, so it has to stay declared after it.
    std::shared_future<void> rilascio = promessa.get_future().share();
    bool rilasciato = false;
};

TEST_F(ServerPipeTest, BridgeCarriesLinesBothWaysUntilStandardInputEnds)
{
    Avvia();
    ASSERT_TRUE(server->Attivo());
    EXPECT_EQ(Log(QStringLiteral("MCP attivo sulla pipe ") + nome), 1);
    EXPECT_EQ(server->NomePipe(), nome);
    EXPECT_EQ(server->Percorso(), Percorso());
    struct stat info {};
    // lstat looks at the name itself: a link leading to a socket would not pass.
    ASSERT_EQ(::lstat(QFile::encodeName(Percorso()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // 077 selects the group and other bits: 0600 leaves 0, while 0660 would leave 060 and fail.
    EXPECT_EQ(info.st_mode & 077, 0u) << "the socket is the user's alone";

    Ponte ponte;
    // A mark at the start, and each kind of line end; replies come back with LF only.
    ponte.Scrivi("\xEF\xBB\xBF" + Inizia(1, "cliente") + "\r\n" +
                 Chiamata(2, QStringLiteral("eco"), "{\"testo\":\"citt\xC3\xA0 \xC2\xAB" "x\xC2\xBB\"}") + "\r" +
                 Chiamata(3, QStringLiteral("filo")) + "\n" + Ping(4) + "\n");
    // The replies are read in the order of the requests. This one is checked in pieces, since the
    // server's capabilities inside it are not the subject here.
    const QByteArray inizio = ponte.Riga();
    EXPECT_TRUE(inizio.startsWith("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"protocolVersion\":\"2025-06-18\""))
        << inizio.toStdString();
    EXPECT_TRUE(inizio.contains("\"serverInfo\":{\"name\":\"prova\",\"version\":\"1.0\"}"));
    EXPECT_EQ(ponte.Riga(), Risultato(2, QString::fromUtf8("ok: citt\xC3\xA0 \xC2\xAB" "x\xC2\xBB")));
    // The thread name shows that the tool ran on a client thread.
    EXPECT_EQ(ponte.Riga(), Risultato(3, QStringLiteral("NIVARA MCP cliente")));
    EXPECT_EQ(ponte.Riga(), Pong(4));
    EXPECT_EQ(Log(QStringLiteral("MCP: cliente collegato")), 1);
    EXPECT_EQ(server->Clienti(), 1);

    ponte.ChiudiIngresso();
    EXPECT_EQ(ponte.Fine(), 0);
    EXPECT_TRUE(ponte.Resto().isEmpty());
    // The name and version come from the initialize request. The server notices the end on its own
    // thread, hence the waiting here and on the client count.
    EXPECT_TRUE(AttendiLog(QStringLiteral("MCP: cliente scollegato (cliente 2.5)")));
    EXPECT_TRUE(Attendi([&] { return server->Clienti() == 0; }));
    EXPECT_FALSE(LogCon(FLogLevel::Warning, QStringLiteral("MCP")));
}

// One thread per bridge: a tool that waits in one bridge holds up none of the others.
TEST_F(ServerPipeTest, ManyBridgesAtOnceEachGetTheirOwnReplies)
{
    Avvia();
    constexpr int Ponti = 6;
    constexpr int Chiamate = 10;
    std::vector<std::unique_ptr<Ponte>> ponti;
    for (int i = 0; i < Ponti; ++i)
        ponti.push_back(std::make_unique<Ponte>());
    // All six must be connected before the first one blocks; otherwise the test would not show
    // that existing clients are served side by side.
    ASSERT_TRUE(Attendi([&] { return server->Clienti() == Ponti; }));

    ponti[0]->Scrivi(Chiamata(1, QStringLiteral("attendi")) + "\n");
    // Only once the tool is known to be waiting do the other calls truly overlap with it.
    ASSERT_TRUE(Attendi([&] { return iniziato.load(); }));
    for (int i = 1; i < Ponti; ++i) {
        QByteArray righe;
        // The ids 0 to 9 repeat in every bridge, so the text is what tells a misdirected reply:
        // bridge 3, call 7 must get "ok: p3-7".
        for (int k = 0; k < Chiamate; ++k)
            righe += Chiamata(k, QStringLiteral("eco"), "{\"testo\":\"p" + QByteArray::number(i) + "-" +
                                                           QByteArray::number(k) + "\"}") +
                     "\n";
        ponti[i]->Scrivi(righe);
    }
    // These 50 replies, 10 for each of 5 bridges, are all read before the release below, which is
    // the proof that bridge 0 holds nobody up.
    for (int i = 1; i < Ponti; ++i)
        for (int k = 0; k < Chiamate; ++k)
            EXPECT_EQ(ponti[i]->Riga(), Risultato(k, QStringLiteral("ok: p%1-%2").arg(i).arg(k)));

    Rilascia();
    EXPECT_EQ(ponti[0]->Riga(), Risultato(1, QStringLiteral("ok: rilasciato")));
    for (auto& ponte : ponti) {
        ponte->ChiudiIngresso();
        EXPECT_EQ(ponte->Fine(), 0);
    }
    EXPECT_TRUE(AttendiLog(QStringLiteral("MCP: cliente scollegato"), Ponti));
}

// Switching access off closes every connected bridge's pipe; the tool already running finishes, and the line
// after it is not run (this server, over a line handler, serves line by line). In the bridge both calls fail,
// and the bridge stays until its input ends (status 0). The server starts again on the same name.
TEST_F(ServerPipeTest, FermaClosesConnectedBridgesAndNoToolRunsAfterIt)
{
    Avvia();
    Ponte occupato;
    Ponte fermo;
    occupato.Scrivi(Chiamata(1, QStringLiteral("attendi")) + "\n" + Chiamata(2, QStringLiteral("conta")) + "\n");
    ASSERT_TRUE(Attendi([&] { return iniziato.load() && server->Clienti() == 2; }));

    server->Ferma();
    EXPECT_FALSE(server->Attivo());
    EXPECT_EQ(Log(QStringLiteral("MCP fermato")), 1);
    EXPECT_FALSE(QFileInfo::exists(Percorso()));
    fermo.ChiudiIngresso();
    EXPECT_EQ(fermo.Fine(), 0);

    Rilascia();
    for (const char* id : {"1", "2"})
        EXPECT_EQ(occupato.Riga(), QByteArray("{\"jsonrpc\":\"2.0\",\"id\":") + id +
                                       ",\"error\":{\"code\":-32000,\"message\":\"finestra di NIVARA chiusa\"}}");
    occupato.ChiudiIngresso();
    EXPECT_EQ(occupato.Fine(), 0);
    EXPECT_TRUE(Attendi([&] { return server->Clienti() == 0; }));
    EXPECT_EQ(contati.load(), 0);
    EXPECT_FALSE(LogCon(FLogLevel::Warning, QStringLiteral("MCP: cliente perso")));

    server->Ferma(); // not active: nothing
    EXPECT_EQ(Log(QStringLiteral("MCP fermato")), 1);

    server->Avvia();
    ASSERT_TRUE(server->Attivo());
    ClienteGrezzo cliente(Percorso());
    ASSERT_TRUE(cliente.Collegato());
    cliente.Scrivi(Chiamata(3, QStringLiteral("conta")) + "\n");
    EXPECT_EQ(cliente.Riga(), Risultato(3, QStringLiteral("ok")));
    EXPECT_EQ(contati.load(), 1);

    // Releasing the server ends the client too.
    server.reset();
    EXPECT_FALSE(cliente.Riga());
}

// Over the MCP server itself, a bridge's calls run side by side: one answers while another of the same bridge
// waits; "notifications/cancelled" ends that wait at once and no reply is sent for it; a call with a progress
// token hears "notifications/progress" while it waits; a client that goes away ends its waits.
TEST_F(ServerPipeTest, OneClientsCallsRunSideBySideAndACancelledWaitEnds)
{
    concorrente = std::make_unique<ServerPipeMcp>(mcp);
    concorrente->Avvia();
    ASSERT_TRUE(concorrente->Attivo());
    ClienteGrezzo cliente(Percorso());
    ASSERT_TRUE(cliente.Collegato());
    cliente.Scrivi(Chiamata(1, QStringLiteral("fino_ad_annullata")) + "\n" +
                   Chiamata(2, QStringLiteral("eco"), R"({"testo":"subito"})") + "\n");
    EXPECT_EQ(cliente.Riga(), Risultato(2, QStringLiteral("ok: subito")));

    cliente.Scrivi(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"reason":"basta"}})"
                   "\n");
    ASSERT_TRUE(Attendi([&] { return fermate.load() == 1; }));
    cliente.Scrivi(Ping(3) + "\n");
    EXPECT_EQ(cliente.Riga(), Pong(3)); // and nothing for 1 before it
    EXPECT_TRUE(Attendi([&] { return LogCon(FLogLevel::Info, QStringLiteral("MCP: chiamata 1 annullata dal cliente")); }));

    // Progress while it waits, with the token as sent (a string here).
    cliente.Scrivi(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"fino_ad_annullata",)"
                   R"("arguments":{},"_meta":{"progressToken":"t-4"}}})"
                   "\n");
    const std::optional<QByteArray> progresso = cliente.Riga();
    ASSERT_TRUE(progresso);
    EXPECT_TRUE(progresso->startsWith(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":"t-4","progress":)"))
        << progresso->toStdString();

    // The client leaves: its wait ends without waiting for a cancellation.
    cliente.FineScrittura();
    ASSERT_TRUE(Attendi([&] { return fermate.load() == 2; }));
    EXPECT_TRUE(Attendi([&] { return concorrente->Clienti() == 0; }));
}

// The server of a user serves only that user: here this process stands for a stranger.
TEST_F(ServerPipeTest, ClientOfAnotherUserIsRefused)
{
    // Any uid other than the real one will do: the server expects uid + 1 and finds this process's
    // own at the other end.
    Avvia(::geteuid() + 1);
    ClienteGrezzo cliente(Percorso());
    // Connecting still succeeds, since the peer can be checked only on an accepted connection. The
    // refusal shows as an end of stream instead of a reply.
    ASSERT_TRUE(cliente.Collegato());
    cliente.Scrivi(Chiamata(1, QStringLiteral("conta")) + "\n");
    EXPECT_FALSE(cliente.Riga());
    EXPECT_EQ(righe.load(), 0);
    // The message names the uid found at the other end, not the one expected.
    EXPECT_TRUE(LogCon(FLogLevel::Warning,
                       QStringLiteral("MCP: cliente rifiutato: l'altro capo e' di un altro utente (uid %1)")
                           .arg(::geteuid())));
    EXPECT_EQ(Log(QStringLiteral("MCP: cliente collegato")), 0);
    EXPECT_TRUE(server->Attivo());
}

// And the bridge sends nothing to a window that runs as someone else.
TEST_F(ServerPipeTest, BridgeRefusesAWindowOfAnotherUser)
{
    Avvia();
    // The first variable makes the bridge expect another uid at the window's end, mirroring the
    // case above with the check on the client's side.
    Ponte ponte({QStringLiteral("NIVARA_PROVA_UID=%1").arg(::geteuid() + 1),
                 QStringLiteral("NIVARA_PROVA_PROGRAMMA=/nessuna/cartella/nivara")});
    ponte.Scrivi(Chiamata(1, QStringLiteral("conta")) + "\n");
    EXPECT_EQ(ponte.Fine(), 1);
    const QString errori = QString::fromUtf8(ponte.Errori());
    // Only the first line and the last are pinned; whatever the bridge reports between them is
    // left open.
    EXPECT_TRUE(errori.startsWith(QStringLiteral("NIVARA: l'altro capo e' di un altro utente (uid %1): %2\n")
                                      .arg(::geteuid())
                                      .arg(Percorso())))
        << errori.toStdString();
    EXPECT_TRUE(errori.endsWith(QStringLiteral("NIVARA: la finestra non risponde sulla pipe ") + nome + u'\n'));
    // The request was written to the bridge, yet no line arrived at the window.
    EXPECT_EQ(righe.load(), 0);
}

// What the window's reader takes as lines, and the last line without an end before the client's end.
TEST_F(ServerPipeTest, WindowEndFraming)
{
    Avvia();
    ClienteGrezzo cliente(Percorso());
    ASSERT_TRUE(cliente.Collegato());
    cliente.Scrivi("\xEF\xBB\xBF" + Ping(1) + "\r\n" + Ping(2) + "\r" + Ping(3) + "\n" + Ping(4));
    // Ends only the sending side, so replies can still be read. Ping 4 has no line end and is
    // completed by this alone.
    cliente.FineScrittura();
    for (int id = 1; id <= 4; ++id)
        EXPECT_EQ(cliente.Riga(), Pong(id));
    EXPECT_FALSE(cliente.Riga());
}

// 8 MiB is the longest line: one byte more is answered with the parse error, and the client goes on.
TEST_F(ServerPipeTest, LineLimit)
{
    Avvia();
    // Makes a ping of exactly lunghezza bytes, line end not included. For id 1 the text around the
    // padding takes 55 + 3 bytes, so the longest line holds 8388608 - 58 = 8388550 times 'x'. The
    // length must be no less than that surrounding text.
    const auto riga = [](int id, qsizetype lunghezza) {
        const QByteArray inizio = "{\"jsonrpc\":\"2.0\",\"id\":" + QByteArray::number(id) +
                                  ",\"method\":\"ping\",\"params\":{\"p\":\"";
        const QByteArray fine = "\"}}";
        return inizio + QByteArray(lunghezza - inizio.size() - fine.size(), 'x') + fine;
    };
    ClienteGrezzo cliente(Percorso());
    ASSERT_TRUE(cliente.Collegato());
    const QByteArray massima = riga(1, ServerPipeMcp::LimiteRiga);
    // Pins the constant itself, as the lines are built from it and would follow a changed limit
    // unnoticed.
    ASSERT_EQ(massima.size(), 8 * 1024 * 1024);
    ASSERT_TRUE(cliente.Scrivi(massima + "\n" + riga(2, ServerPipeMcp::LimiteRiga + 1) + "\r\n" + Ping(3) + "\n"));
    EXPECT_EQ(cliente.Riga(), Pong(1));
    // The id is null rather than 2: the overlong line is answered as one that could not be read.
    EXPECT_EQ(cliente.Riga(), FONDA::FJsonRpc::Errore(QStringLiteral("null"), -32700, QStringLiteral("parse error"))
                                  .toUtf8());
    EXPECT_EQ(cliente.Riga(), Pong(3));
    EXPECT_TRUE(server->Attivo());
}

// A socket left behind by a window that ended without closing: this user's, and nobody answers.
TEST_F(ServerPipeTest, StaleSocketOfOursIsReplaced)
{
    // Binding creates the name in the file system and closing the descriptor does not remove it,
    // so a socket with no listener stays behind.
    const int morto = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un indirizzo{};
    indirizzo.sun_family = AF_UNIX;
    const QByteArray percorso = QFile::encodeName(Percorso());
    // The extra byte copies the terminating null that QByteArray keeps after its data.
    std::memcpy(indirizzo.sun_path, percorso.constData(), static_cast<std::size_t>(percorso.size()) + 1);
    ASSERT_EQ(::bind(morto, reinterpret_cast<sockaddr*>(&indirizzo), sizeof(indirizzo)), 0);
    ::close(morto);
    // Checks the premise: the name exists but nobody answers on it.
    ASSERT_FALSE(ClienteGrezzo(Percorso()).Collegato());

    Avvia();
    ASSERT_TRUE(server->Attivo());
    ClienteGrezzo cliente(Percorso());
    ASSERT_TRUE(cliente.Collegato());
    cliente.Scrivi(Ping(1) + "\n");
    EXPECT_EQ(cliente.Riga(), Pong(1));
}

// What is not a stale socket of ours stays where it is, and the pipe is not opened.
TEST_F(ServerPipeTest, WhatIsNotAStaleSocketOfOursStays)
{
    // Another window that answers on the name.
    Avvia();
    auto seconda = Nuovo();
    seconda->Avvia();
    EXPECT_FALSE(seconda->Attivo());
    EXPECT_TRUE(LogCon(FLogLevel::Error, QStringLiteral("MCP: pipe non aperta: la pipe «%1» e' gia' in uso da "
                                                        "un'altra finestra")
                                             .arg(Percorso())));
    // Destroying the server that failed to start must not remove the name, which belongs to the
    // first one; the client below still gets through.
    seconda.reset();
    ClienteGrezzo cliente(Percorso());
    ASSERT_TRUE(cliente.Collegato());
    cliente.Scrivi(Ping(1) + "\n");
    EXPECT_EQ(cliente.Riga(), Pong(1));
    // Frees the name, so that the next step can put a plain file there.
    server.reset();

    // A plain file.
    WriteAll(Percorso(), "dati");
    Avvia();
    EXPECT_FALSE(server->Attivo());
    EXPECT_TRUE(LogCon(FLogLevel::Error, QStringLiteral("MCP: pipe non aperta: «%1» esiste e non e' una pipe di "
                                                        "questo utente")
                                             .arg(Percorso())));
    // Neither the failed start nor its cleanup may touch the contents.
    EXPECT_EQ(ReadAll(Percorso()), "dati");
    EXPECT_EQ(Log(QStringLiteral("MCP attivo sulla pipe ") + nome), 1) << "only the first start succeeded";
    QFile::remove(Percorso());

    // A dead socket of another user.
    if (::geteuid() != 0)
        return;
    // Reached only as root, because giving a file to another owner needs that privilege.
    const int morto = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un indirizzo{};
    indirizzo.sun_family = AF_UNIX;
    const QByteArray percorso = QFile::encodeName(Percorso());
    std::memcpy(indirizzo.sun_path, percorso.constData(), static_cast<std::size_t>(percorso.size()) + 1);
    ASSERT_EQ(::bind(morto, reinterpret_cast<sockaddr*>(&indirizzo), sizeof(indirizzo)), 0);
    ::close(morto);
    // Changes the owner of the socket itself. Nobody listens on it, so the owner is all that sets
    // it apart from the stale socket that gets replaced.
    ASSERT_EQ(::lchown(percorso.constData(), 65534, 65534), 0);
    Avvia();
    EXPECT_FALSE(server->Attivo());
    struct stat info {};
    ASSERT_EQ(::lstat(percorso.constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_uid, 65534u);
}

TEST_F(ServerPipeTest, PipeThatCannotBeMadeLeavesTheServerOff)
{
    // The path of a Unix socket has to fit in sun_path, 108 bytes on Linux and 104 on macOS, so
    // 120 characters of name alone are too many.
    qputenv("NIVARA_PIPE", QByteArray(120, 'n'));
    Avvia();
    EXPECT_FALSE(server->Attivo());
    // Checked in two halves because the path stands between them.
    EXPECT_TRUE(LogCon(FLogLevel::Error, QStringLiteral("MCP: pipe non aperta: il percorso della pipe «")));
    EXPECT_TRUE(LogCon(FLogLevel::Error, QStringLiteral("» e' troppo lungo")));
    // A server that never started has nothing to stop and must not log a stop.
    server->Ferma();
    EXPECT_EQ(Log(QStringLiteral("MCP fermato")), 0);
}

} // namespace
} // namespace Nivara
