// The session's writes against far ends that do not read: nothing the user, a macro or the assistant sends
// waits for them, the model's answers to a flood of requests are dropped and counted, and a far end that
// went away costs one log line.

#include "shell/session/Sessione.h"

#include "AppNucleo.h"
#include "connections/record/Connessione.h"
#include "fui/log/FLog.h"
#include "support/CartellaImpostazioni.h"
#include "support/CoppiaSocat.h"
#include "support/Entro.h"
#include "support/PeerLoopback.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace Nivara {
namespace {

using FUI::FLog;
using Test::Ascolto;
using Test::Capo;
using Test::Entro;

// Runs chiamata on this thread. If it has not returned once the patience is over, sblocca runs on another
// thread (it makes the far end give way, so that the call can end) and the answer is false.
bool Subito(const std::function<void()>& chiamata, const std::function<void()>& sblocca)
{
    std::atomic<bool> finita{false};
    std::atomic<bool> sbloccata{false};
    std::thread guardia([&] {
        const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!finita.load() && std::chrono::steady_clock::now() < fine)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!finita.load()) {
            sbloccata.store(true);
            sblocca();
        }
    });
    chiamata();
    finita.store(true);
    guardia.join();
    return !sbloccata.load();
}

// The log lines written since the mark that contain testo.
int RigheDelLog(std::int64_t dopo, const QString& testo)
{
    int n = 0;
    for (const auto& voce : FLog::Recent())
        if (voce->Number > dopo && voce->Text.contains(testo))
            ++n;
    return n;
}

std::int64_t UltimaDelLog()
{
    const auto voci = FLog::Recent();
    return voci.empty() ? 0 : voci.back()->Number;
}

// A far end that writes the same request without pause and never reads: totale bytes of it, then fine
// (a text for the screen). Stops early, with the socket shut, on Ferma.
class Diluvio {
public:
    Diluvio(Capo capo, const QByteArray& richiesta, qsizetype totale, const QByteArray& fine)
        : capo_(std::move(capo)), filo_([this, richiesta, totale, fine] {
              QByteArray blocco;
              while (blocco.size() < 64 * 1024)
                  blocco += richiesta;
              for (; mandati_.load() < totale && !basta_.load(); mandati_ += blocco.size())
                  if (!capo_.Manda(blocco))
                      return;
              capo_.Manda(fine);
          })
    {
    }
    ~Diluvio()
    {
        Ferma();
        if (filo_.joinable())
            filo_.join();
    }
    void Ferma()
    {
        basta_.store(true);
        ::shutdown(capo_.Fd(), SHUT_RDWR);
    }
    qsizetype Mandati() const { return mandati_.load(); }
    // The flood ends, then the far end goes with a reset.
    void Lascia()
    {
        basta_.store(true);
        filo_.join();
        capo_.Resetta();
    }

private:
    Capo capo_;
    std::atomic<bool> basta_{false};
    std::atomic<qsizetype> mandati_{0};
    std::thread filo_;
};

// A session on settings of its own; Connetti opens it to a loopback listener and takes the far end.
struct Banco {
    Banco() { Test::AppNucleo(); }
    Sessione& Connetti(const QString& tipo, const QString& invio = QStringLiteral("CR"))
    {
        Connessione c;
        c.Nome = QStringLiteral("ostile");
        c.Tipo = tipo;
        c.Host = QStringLiteral("127.0.0.1");
        c.Numero = peer.Porta();
        c.Invio = invio;
        c.Salva(*settings);
        sessione = std::make_unique<Sessione>(*settings);
        EXPECT_EQ(sessione->Connetti(c.Nome), std::nullopt);
        capo = peer.Accetta();
        EXPECT_TRUE(capo.Valido());
        return *sessione;
    }
    ~Banco()
    {
        if (sessione)
            sessione->Termina();
    }
    Nivara::Test::CartellaImpostazioni cartella;
    std::unique_ptr<FONDA::FSettings> settings = cartella.Apri();
    Ascolto peer;
    Capo capo;
    std::unique_ptr<Sessione> sessione;
};

constexpr qsizetype MiB = 1024 * 1024;

// A peer that asks for the cursor's place without pause and never reads what it is told. The answers that
// find no room are dropped: typing goes on, the flood is read to its end, and the drops are told once.
TEST(SessioneInvio, AFloodOfReportRequestsFromAPeerThatNeverReads)
{
    Banco banco;
    Sessione& s = banco.Connetti(QStringLiteral("TCP"));
    ASSERT_TRUE(banco.capo.Valido());
    const std::int64_t inizio = UltimaDelLog();
    Diluvio diluvio(std::move(banco.capo), "\x1b[6n\x1b[c\x1b[18t\x1b]10;?\x07", 16 * MiB, "fine-del-diluvio");

    EXPECT_TRUE(Subito(
        [&] {
            for (int i = 0; i < 200; ++i)
                s.DallaTastiera("x");
            EXPECT_TRUE(s.McpInvia(QStringLiteral("ls"), true).startsWith("ok")) << s.TestoStato().toStdString();
        },
        [&] { diluvio.Ferma(); }));
    EXPECT_TRUE(s.McpStato().contains("connessa"));
    EXPECT_TRUE(Entro([&] { return s.McpSchermo(0).contains("fine-del-diluvio"); }, 60000));

    s.Termina();
    EXPECT_EQ(RigheDelLog(inizio, QStringLiteral("risposte del terminale scartate")), 1);
    EXPECT_EQ(RigheDelLog(inizio, QStringLiteral("[%1] ").arg(s.Id()) + "invio non riuscito"), 0);
}

// The peer goes mid-flood while the user keeps typing: one "invio non riuscito" line for the connection,
// not one per chunk or key, and the assistant still gets the error with its reason.
TEST(SessioneInvio, APeerGoneMidFloodCostsOneLogLine)
{
    Banco banco;
    Sessione& s = banco.Connetti(QStringLiteral("TCP"));
    ASSERT_TRUE(banco.capo.Valido());
    const std::int64_t inizio = UltimaDelLog();
    Diluvio diluvio(std::move(banco.capo), "\x1b[6n", 64 * MiB, "");
    ASSERT_TRUE(Nivara::Test::Infine([&] { return diluvio.Mandati() >= MiB; }));
    diluvio.Lascia();
    ASSERT_TRUE(Nivara::Test::Infine([] { return !Nivara::Test::ThreadChiamato("NIVARA rete"); }));

    // The loss is not handled yet (no event has run): the connection is still the session's.
    for (int i = 0; i < 300; ++i)
        s.DallaTastiera("x");
    const QString prefisso = QStringLiteral("sessione %1: invio non riuscito: ").arg(s.Id());
    const QString invio = s.McpInvia(QStringLiteral("ancora"), true);
    EXPECT_TRUE(invio.startsWith(prefisso)) << invio.toStdString();
    EXPECT_GT(invio.size(), prefisso.size());
    EXPECT_EQ(RigheDelLog(inizio, QStringLiteral("[%1] invio non riuscito: ").arg(s.Id())), 1);
    ASSERT_TRUE(Entro([&] { return !s.Connessa(); }));
}

// A telnet server that keeps asking for the terminal type and never reads: its replies wait or are dropped
// on their own queue, the user's keys go out through theirs, and neither holds the reading.
TEST(SessioneInvio, ATelnetServerFloodingSubnegotiationsNeverHoldsTheKeys)
{
    Banco banco;
    Sessione& s = banco.Connetti(QStringLiteral("Telnet"));
    ASSERT_TRUE(banco.capo.Valido());
    Diluvio diluvio(std::move(banco.capo), "\xff\xfa\x18\x01\xff\xf0", 16 * MiB, "fine-del-diluvio");

    EXPECT_TRUE(Subito(
        [&] {
            for (int i = 0; i < 200; ++i) {
                s.DallaTastiera("x");
                s.Ridimensiona(80 + i % 2, 24);
            }
            EXPECT_TRUE(s.McpInvia(QStringLiteral("ls"), true).startsWith("ok"));
        },
        [&] { diluvio.Ferma(); }));
    EXPECT_TRUE(Entro([&] { return s.McpSchermo(0).contains("fine-del-diluvio"); }, 60000));
}

// A serial device that does not drain: 100 KB from the assistant return at once, and once the connection's
// queue is full the sender is told how much is waiting, the assistant as an error, the user in the status.
TEST(SessioneInvio, ASerialDeviceThatDoesNotDrain)
{
    Nivara::Test::CoppiaSocat coppia;
    if (!coppia.Problema().isEmpty())
        GTEST_SKIP() << coppia.Problema().toStdString();
    Banco banco;
    Connessione c;
    c.Nome = QStringLiteral("lenta");
    c.Porta = coppia.A();
    c.Salva(*banco.settings);
    Sessione s(*banco.settings);
    ASSERT_EQ(s.Connetti(c.Nome), std::nullopt) << s.TestoStato().toStdString();

    const QString centoKb(100 * 1024, u'a');
    const QRegularExpression piena(QStringLiteral("^sessione %1: la connessione non accetta dati: [1-9][0-9]* byte in attesa$")
                                       .arg(s.Id()));
    QString risposta;
    int accettati = 0;
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(Subito([&] { risposta = s.McpInvia(centoKb, false); },
                           [&] { coppia.Leggi(64 * MiB, 3000); }))
            << "invia " << i;
        if (!risposta.startsWith("ok"))
            break;
        EXPECT_EQ(risposta, "ok, mandati 102400 byte");
        ++accettati;
    }
    EXPECT_GE(accettati, 1);
    EXPECT_TRUE(piena.match(risposta).hasMatch()) << risposta.toStdString();

    ASSERT_TRUE(Subito([&] { s.DallaTastiera(centoKb.toUtf8()); }, [&] { coppia.Leggi(64 * MiB, 3000); }));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("la connessione non accetta dati: [1-9][0-9]* byte in attesa$"))
                    .match(s.TestoStato())
                    .hasMatch())
        << s.TestoStato().toStdString();
    EXPECT_TRUE(s.Connessa());
    s.Termina();
}

} // namespace
} // namespace Nivara

namespace Nivara {
namespace {

// Raw bytes (the assistant's esadecimale, the command line's hex field) go out as given, through the same
// queue as every send: a 0D stays one byte whatever the record's Enter, which "ls" + Enter still follows.
TEST(SessioneInvio, RawBytesGoOutAsGivenAndTextKeepsTheRecordsEnter)
{
    Banco banco;
    Sessione& s = banco.Connetti(QStringLiteral("TCP"), QStringLiteral("CR+LF"));
    ASSERT_TRUE(banco.capo.Valido());
    EXPECT_TRUE(s.McpInviaByte(QByteArray("\x01\x0d\xff", 3)).startsWith("ok"));
    EXPECT_EQ(s.InviaByte(QByteArray("\x0d\x0a", 2)), std::nullopt);
    EXPECT_TRUE(s.McpInvia(QStringLiteral("ls"), true).startsWith("ok"));
    EXPECT_EQ(banco.capo.Leggi(9), QByteArray("\x01\x0d\xff\x0d\x0als\r\n", 9));
}

} // namespace
} // namespace Nivara
