#include "transport/telnet/TrasportoTelnet.h"

#include "support/PeerLoopback.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Nivara {
namespace {

using namespace Nivara::Test;
using T = TrasportoTelnet;

// Takes ints because values such as 255 would be a narrowing error in a list of signed chars. The
// cast keeps the low eight bits, and a 0 is appended as an ordinary byte.
QByteArray B(std::initializer_list<int> byte)
{
    QByteArray b;
    for (int x : byte)
        b.append(static_cast<char>(x));
    return b;
}

// NAWS is already offered here, which is why a later DO NAWS is answered with the size alone and
// not with another WILL.
const QByteArray Iniziali = B({T::IAC, T::WILL, T::NAWS, T::IAC, T::WILL, T::TERMINAL_TYPE, T::IAC, T::DO, T::SGA});
const QByteArray TipoTerminale =
    B({T::IAC, T::SB, T::TERMINAL_TYPE, T::TT_IS}) + "XTERM-256COLOR" + B({T::IAC, T::SE});

// Lets the test feed the protocol machine chunk by chunk, as the reading loop would.
class Sonda : public TrasportoTelnet {
public:
    using TrasportoTelnet::Arrivati;
    using TrasportoTelnet::TrasportoTelnet;
};

class TrasportoTelnetTest : public ::testing::Test {
protected:
    // With colonne at 0 no size is set, and the tests then expect 80x24. A given size is stored
    // before Apri, so it is in place when the server asks for it.
    void Collega(int colonne = 0, int righe = 0)
    {
        t = std::make_unique<Sonda>(QStringLiteral("127.0.0.1"), ascolto.Porta());
        t->SetRicevuti([this](const char* d, int n) { raccolta.Ricevuti(d, n); });
        t->SetChiuso([this](const QString& m) { raccolta.Chiuso(m); });
        if (colonne > 0)
            t->Ridimensiona(colonne, righe);
        ASSERT_TRUE(t->Apri()) << t->Errore().toStdString();
        peer = ascolto.Accetta();
        ASSERT_TRUE(peer.Valido());
        // Sent at once, before anything was received.
        ASSERT_EQ(peer.Leggi(Iniziali.size()), Iniziali);
    }

    // Everything the client answers to these bytes: a DO for a fresh unknown option
    // follows them, and its WONT marks the end of the answer.
    QByteArray Risposta(const QByteArray& dalServer)
    {
        // The number must be new each time: a repeated DO for a refused option gets no second
        // WONT, and the read would wait for a mark that never comes. The fourteen negotiation
        // cases use 101 to 114, clear of the options they test.
        const int segno = ++sentinella;
        const QByteArray fine = B({T::IAC, T::WONT, segno});
        // An empty dalServer is useful too: the mark then shows whether the client had sent
        // something unprompted since the last read.
        EXPECT_TRUE(peer.Manda(dalServer + B({T::IAC, T::DO, segno})));
        QByteArray risposta = peer.LeggiFino(fine);
        EXPECT_TRUE(risposta.endsWith(fine)) << "no answer to the sentinel";
        risposta.chop(fine.size());
        return risposta;
    }

    Ascolto ascolto;
    // Declared before t and so destroyed after it: the callbacks installed on t write here for as
    // long as the transport lives.
    Raccolta raccolta;
    std::unique_ptr<Sonda> t;
    Capo peer;
    int sentinella = 100;
};

TEST_F(TrasportoTelnetTest, NomeEInterattivo)
{
    TrasportoTelnet t(QStringLiteral("host.lan"), 2323);
    EXPECT_EQ(t.Nome(), QStringLiteral("Telnet host.lan:2323"));
    EXPECT_TRUE(t.Interattivo());
}

// An empty expected answer means silence. Sizes go out as two bytes each, high byte first, with
// every 255 doubled: 511 is 1 * 256 + 255, sent as 1, 255, 255, and a height of 255 becomes 0,
// 255, 255.
TEST_F(TrasportoTelnetTest, NegoziazioneRispondeUnaVoltaSolaComeDeve)
{
    struct Caso {
        const char* nome;
        int colonne, righe;
        QByteArray server, risposta;
    };
    // Long enough to pass the cap on a stored subnegotiation. The padded SEND case uses it twice
    // around a doubled IAC, which must not be taken for the end.
    const QByteArray lungo(10000, 'x');
    const Caso casi[] = {
        {"DO NAWS sends the size, not WILL again", 0, 0, B({T::IAC, T::DO, T::NAWS}),
         B({T::IAC, T::SB, T::NAWS, 0, 80, 0, 24, T::IAC, T::SE})},
        {"width 255 is doubled", 255, 24, B({T::IAC, T::DO, T::NAWS}),
         B({T::IAC, T::SB, T::NAWS, 0, 255, 255, 0, 24, T::IAC, T::SE})},
        {"both halves of 511 and a height of 255", 511, 255, B({T::IAC, T::DO, T::NAWS}),
         B({T::IAC, T::SB, T::NAWS, 1, 255, 255, 0, 255, 255, T::IAC, T::SE})},
        {"WILL ECHO is accepted once", 0, 0, B({T::IAC, T::WILL, T::ECHO, T::IAC, T::WILL, T::ECHO}),
         B({T::IAC, T::DO, T::ECHO})},
        {"WILL SGA was already asked for", 0, 0, B({T::IAC, T::WILL, T::SGA}), {}},
        {"WILL of anything else is refused", 0, 0, B({T::IAC, T::WILL, 5}), B({T::IAC, T::DONT, 5})},
        {"WONT is confirmed", 0, 0, B({T::IAC, T::WONT, T::ECHO}), B({T::IAC, T::DONT, T::ECHO})},
        {"DO SGA is accepted", 0, 0, B({T::IAC, T::DO, T::SGA}), B({T::IAC, T::WILL, T::SGA})},
        {"DO TERMINAL-TYPE then SEND", 0, 0,
         B({T::IAC, T::DO, T::TERMINAL_TYPE, T::IAC, T::SB, T::TERMINAL_TYPE, T::TT_SEND, T::IAC, T::SE}),
         TipoTerminale},
        {"a DO/DONT loop gets one WONT", 0, 0, B({T::IAC, T::DO, 39, T::IAC, T::DONT, 39, T::IAC, T::DO, 39, T::IAC, T::DONT, 39}),
         B({T::IAC, T::WONT, 39})},
        {"DONT NAWS", 0, 0, B({T::IAC, T::DONT, T::NAWS}), B({T::IAC, T::WONT, T::NAWS})},
        {"SEND padded past the cap, with a doubled IAC, is still answered", 0, 0,
         B({T::IAC, T::SB, T::TERMINAL_TYPE, T::TT_SEND}) + lungo + B({T::IAC, T::IAC}) + lungo + B({T::IAC, T::SE}),
         TipoTerminale},
        {"other subnegotiations are dropped", 0, 0, B({T::IAC, T::SB, 77}) + lungo + B({T::IAC, T::SE}), {}},
        {"NOP and GA mean nothing", 0, 0, B({T::IAC, 241, T::IAC, 249}), {}},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Collega(caso.colonne, caso.righe);
        EXPECT_EQ(Risposta(caso.server).toHex(' '), caso.risposta.toHex(' '));
        t.reset();
    }
}

TEST_F(TrasportoTelnetTest, RidimensionaMandaLaMisuraSoloConNawsAttivo)
{
    Collega();
    // A size is sent only between DO NAWS and DONT NAWS. The empty Risposta calls prove the
    // silence before and after; the DO in between gets the latest stored size, 132x50, not the
    // default.
    t->Ridimensiona(132, 50); // not asked for yet: stored only
    EXPECT_EQ(Risposta({}), QByteArray());
    EXPECT_EQ(Risposta(B({T::IAC, T::DO, T::NAWS})), B({T::IAC, T::SB, T::NAWS, 0, 132, 0, 50, T::IAC, T::SE}));
    t->Ridimensiona(100, 30);
    EXPECT_EQ(peer.Leggi(9), B({T::IAC, T::SB, T::NAWS, 0, 100, 0, 30, T::IAC, T::SE}));
    EXPECT_EQ(Risposta(B({T::IAC, T::DONT, T::NAWS})), B({T::IAC, T::WONT, T::NAWS}));
    t->Ridimensiona(90, 20);
    EXPECT_EQ(Risposta({}), QByteArray());
}

TEST_F(TrasportoTelnetTest, IDatiArrivanoSenzaIlProtocollo)
{
    struct Caso {
        const char* nome;
        QByteArray server, dati;
    };
    const Caso casi[] = {
        {"IAC IAC is one 255", B({'a', T::IAC, T::IAC, 'b'}), B({'a', 255, 'b'})},
        {"CR NUL and CR LF pass unchanged", B({'x', '\r', 0, 'y', '\r', '\n'}), B({'x', '\r', 0, 'y', '\r', '\n'})},
        {"commands and subnegotiations are taken out",
         B({'a', T::IAC, 241, 'b', T::IAC, T::SB, 99, 1, 2, T::IAC, T::SE, 'c', T::IAC, T::WILL, T::ECHO, 'd'}),
         QByteArray("abcd")},
        {"data after an oversized subnegotiation", B({T::IAC, T::SB, 77}) + QByteArray(9000, 'z') + B({T::IAC, T::SE, 'o', 'k'}),
         QByteArray("ok")},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Collega();
        // raccolta outlives each connection, so the previous case's bytes must go first.
        raccolta.Svuota();
        // The bytes may arrive in several deliveries; the closing "!" tells when all are in, and
        // is cut off before comparing.
        ASSERT_TRUE(peer.Manda(caso.server + "!"));
        ASSERT_TRUE(raccolta.AttendiDati([](const QByteArray& d) { return d.endsWith('!'); }));
        EXPECT_EQ(raccolta.Dati().chopped(1).toHex(' '), caso.dati.toHex(' '));
        t.reset();
    }
}

TEST_F(TrasportoTelnetTest, UnaLetturaDaAlPiuUnaConsegnaEIlComandoSpezzatoVale)
{
    Collega();
    raccolta.Svuota();
    // The reading thread is idle (the peer sends nothing): the test plays its part.
    QByteArray lettura = B({T::IAC, T::WILL, T::ECHO}) + QByteArray(4000, 'q') + B({T::IAC, T::IAC});
    // So far 3 + 4000 + 2 = 4005 bytes; 91 more fill one read of 4096.
    lettura += QByteArray(4096 - lettura.size(), 'r');
    t->Arrivati(lettura.constData(), static_cast<int>(lettura.size()));
    t->Arrivati(lettura.constData(), 3); // protocol only: delivers nothing
    // One entry proves both points: the first call delivered once, without the 3 command bytes and
    // one half of the doubled IAC (4092 bytes), and the second delivered nothing.
    EXPECT_EQ(raccolta.Pezzi(), std::vector<int>{4096 - 3 - 1});
    // The repeated WILL ECHO must stay unanswered; a second DO would turn up in the nine bytes
    // read below.
    EXPECT_EQ(peer.Leggi(3), B({T::IAC, T::DO, T::ECHO}));

    const char iac = static_cast<char>(T::IAC);
    const char resto[] = {static_cast<char>(T::DO), static_cast<char>(T::NAWS), 'z'};
    // The command is split right after its IAC, so the parser's state has to survive between
    // calls. The 'z' behind it must still come through as data.
    t->Arrivati(&iac, 1);
    t->Arrivati(resto, 3);
    EXPECT_EQ(peer.Leggi(9), B({T::IAC, T::SB, T::NAWS, 0, 80, 0, 24, T::IAC, T::SE}));
    EXPECT_TRUE(raccolta.Dati().endsWith("rz"));
}

// A CR followed by LF is left alone; any other CR gets a NUL. In "\r\r\n" only the first does, and
// a CR ending the call gets it at once. All cases share one connection, so surplus bytes from one
// would spoil the next read.
TEST_F(TrasportoTelnetTest, InviaRaddoppiaIacEFaDiCrDaSoloCrNul)
{
    struct Caso {
        QByteArray tasti, filo;
    };
    const Caso casi[] = {
        {"\r", B({'\r', 0})},
        {"a\r\nb", "a\r\nb"},
        {"\xFF", B({255, 255})},
        {"a\r", B({'a', '\r', 0})},
        {"\r\r\n", B({'\r', 0, '\r', '\n'})},
    };
    Collega();
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.tasti.toHex(' ').toStdString());
        ASSERT_TRUE(t->Invia(caso.tasti.constData(), static_cast<int>(caso.tasti.size())));
        EXPECT_EQ(peer.Leggi(caso.filo.size()).toHex(' '), caso.filo.toHex(' '));
    }
}

TEST_F(TrasportoTelnetTest, ChiudiDaUnAltroThreadSenzaChiuso)
{
    // Taken before connecting, so the transport and peer must both be gone before the final
    // comparison.
    const Risorse prima = Quiete();
    Collega();
    ASSERT_TRUE(Infine([] { return ThreadChiamato("NIVARA rete"); }));
    std::thread([&] { t->Chiudi(); }).join();
    EXPECT_TRUE(Infine([] { return !ThreadChiamato("NIVARA rete"); }));
    t.reset();
    peer.Chiudi();
    EXPECT_TRUE(raccolta.Motivi().empty());
    EXPECT_TRUE(TornaA(prima));
}

// A real telnet server: busybox's telnetd in inetd mode on the connection the test
// accepted, running a shell on a pseudo-terminal.
class TelnetdTest : public TrasportoTelnetTest {
protected:
    static void SetUpTestSuite()
    {
        const std::string comando =
            std::string("'") + NIVARA_TELNETD_SCRIPT + "' '" + NIVARA_PEER_CACHE + "' 2>&1";
        std::string uscita;
        if (FILE* p = popen(comando.c_str(), "r")) {
            char riga[512];
            while (fgets(riga, sizeof riga, p))
                uscita += riga;
            // On status 0 the output is the path of busybox, otherwise the reason shown when
            // skipping. Line ends are stripped because the path is executed as it stands.
            const int stato = pclose(p);
            while (!uscita.empty() && (uscita.back() == '\n' || uscita.back() == '\r'))
                uscita.pop_back();
            (stato == 0 ? busybox : perche) = uscita;
        } else {
            perche = "cannot run " NIVARA_TELNETD_SCRIPT;
        }
    }

    void SetUp() override
    {
        if (busybox.empty())
            GTEST_SKIP() << "no telnet server for this test: " << perche;
    }

    void TearDown() override
    {
        // The guard matters: a pid of -1 would make waitpid take any child and kill signal every
        // process it may. WNOHANG returns 0 only while the server still runs; the second waitpid
        // reaps it after the kill.
        if (server > 0) {
            if (waitpid(server, nullptr, WNOHANG) == 0) {
                kill(server, SIGKILL);
                waitpid(server, nullptr, 0);
            }
        }
    }

    // Unlike Collega, leaves the opening offers unread, since they are for telnetd.
    void Avvia(int colonne, int righe)
    {
        t = std::make_unique<Sonda>(QStringLiteral("127.0.0.1"), ascolto.Porta());
        t->SetRicevuti([this](const char* d, int n) { raccolta.Ricevuti(d, n); });
        t->SetChiuso([this](const QString& m) { raccolta.Chiuso(m); });
        t->Ridimensiona(colonne, righe);
        ASSERT_TRUE(t->Apri()) << t->Errore().toStdString();
        // Kept local, not in peer: a connection ends only when its last descriptor is closed, so
        // one held here for the whole test would hide the server's exit.
        Capo collegato = ascolto.Accetta();
        ASSERT_TRUE(collegato.Valido());
        posix_spawn_file_actions_t azioni;
        posix_spawn_file_actions_init(&azioni);
        posix_spawn_file_actions_adddup2(&azioni, collegato.Fd(), 0);
        posix_spawn_file_actions_adddup2(&azioni, collegato.Fd(), 1);
        posix_spawn_file_actions_addopen(&azioni, 2, "/dev/null", O_WRONLY, 0);
        const char* argomenti[] = {busybox.c_str(), "telnetd", "-i", "-f", "/dev/null", "-l", "/bin/sh", nullptr};
        // posix_spawn returns the error number instead of setting errno, hence strerror(esito).
        const int esito = posix_spawn(&server, busybox.c_str(), &azioni, nullptr, const_cast<char**>(argomenti), environ);
        posix_spawn_file_actions_destroy(&azioni);
        ASSERT_EQ(esito, 0) << std::strerror(esito);
        // The prompt comes after the server's DO NAWS, which was answered on the way.
        ASSERT_TRUE(raccolta.AttendiDati([](const QByteArray& d) { return d.contains("# ") || d.contains("$ "); }))
            << raccolta.Dati().toStdString();
    }

    // Clearing first means only output from this command can match. The echoed keys do not satisfy
    // the wait, as atteso is the printed result with its CR LF.
    bool Comando(const QByteArray& riga, const QByteArray& atteso)
    {
        raccolta.Svuota();
        const QByteArray tasti = riga + "\r";
        return t->Invia(tasti.constData(), static_cast<int>(tasti.size())) && raccolta.AttendiContiene(atteso);
    }

    static inline std::string busybox, perche;
    pid_t server = -1;
};

TEST_F(TelnetdTest, IlShellVedeLaMisuraDellaFinestraEFinisceConIlMotivo)
{
    Avvia(100, 30);
    EXPECT_TRUE(Comando("stty size", "30 100\r\n")) << raccolta.Dati().toStdString();
    // stty prints rows before columns, so 120x40 reads "40 120". The size and the next command
    // travel on the same stream, so the server gets the size first.
    t->Ridimensiona(120, 40);
    EXPECT_TRUE(Comando("stty size", "40 120\r\n")) << raccolta.Dati().toStdString();

    const char fine[] = "exit\r";
    ASSERT_TRUE(t->Invia(fine, 5));
    ASSERT_TRUE(raccolta.AttendiChiuso());
    EXPECT_EQ(raccolta.Motivi(), std::vector<QString>{QStringLiteral("connessione chiusa dal server")});
}

TEST_F(TelnetdTest, ChiudiConIlShellApertoNonChiamaChiusoENonLasciaNulla)
{
    const Risorse prima = Quiete();
    Avvia(80, 24);
    std::thread([&] { t->Chiudi(); }).join();
    EXPECT_TRUE(Infine([] { return !ThreadChiamato("NIVARA rete"); }));
    int stato = 0;
    EXPECT_EQ(waitpid(server, &stato, 0), server) << "the server saw the end and left";
    // Already reaped, and the system may reuse the pid: TearDown must not touch it.
    server = -1;
    t.reset();
    EXPECT_TRUE(raccolta.Motivi().empty());
    EXPECT_TRUE(TornaA(prima));
}

} // namespace
} // namespace Nivara
