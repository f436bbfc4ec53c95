#include "fonda/serial/FSerialPort.h"

#include "fonda/log/FLog.h"

#include "support/CoppiaSocat.h"
#include "support/ModemFinto.h"
#include "support/RisorseTest.h"
#include "support/TestFolder.h"
#include "fonda/os/posix/FSerialVelocita.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using FONDA::FSerialHandshake;
using FONDA::FSerialPort;
using Nivara::Test::CoppiaSocat;
using Nivara::Test::Raccolta;

namespace {

constexpr int Attesa = 10000; // ms: a bound for things that take milliseconds

// GTEST_SKIP returns from the function it stands in, so this belongs directly in the test body,
// right after the pair is built and before anything touches it. In a helper it would end only the
// helper and the test would go on.
#define RICHIEDI_SOCAT(coppia)                                                                                         \
    if (!(coppia).Problema().isEmpty())                                                                                \
    GTEST_SKIP() << (coppia).Problema().toStdString()

// A port whose bytes and loss reports all end up in one Raccolta. The callbacks are set in the
// constructor, before any opening, so not even the first byte is missed. They capture this, so the
// object must stay where it was built.
struct Porta {
    Porta()
    {
        porta.SetRicevutiByte([this](const char* dati, int numero) { raccolta.Dati(dati, numero); });
        // The reason itself becomes the event name, so Fatti() returns the reasons as a list and
        // its size is the number of loss reports.
        porta.SetPortaPersa([this](const QString& motivo) { raccolta.Evento(motivo); });
    }
    // Declared before the port so that it is destroyed after it: a callback that runs while the
    // port is still shutting down finds the collection alive.
    Raccolta raccolta;
    FSerialPort porta;
};

// Opens with 8 data bits, no parity, one stop bit and no handshake, for the tests where only the
// name or the speed matters.
bool Apri(FSerialPort& porta, const QString& nome, int baud = 115200)
{
    return porta.open(nome, baud, QStringLiteral("N"), 8, QStringLiteral("1"), FSerialHandshake::None);
}

} // namespace

TEST(FSerialPort, SpeedsAndFrameFormatsReachTheDevice)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    struct Caso {
        int baud;
        const char* parita;
        int bit;
        const char* stop;
        const char* paritaNome;
        const char* stopNome;
        tcflag_t attesi; // CSIZE, parity and stop bits
    };
    const Caso casi[] = {
        {9600, "N", 8, "1", "None", "One", CS8},
        {115200, "even", 7, "One", "even", "One", CS7 | PARENB},
        {57600, "O", 8, "2", "Odd", "Two", CS8 | PARENB | PARODD | CSTOPB},
        {250000, "Mark", 8, "two", "Mark", "two", CS8 | PARENB | PARODD | CMSPAR | CSTOPB},
        {31250, "SPACE", 5, "1", "SPACE", "One", CS5 | PARENB | CMSPAR},
        {1000000, "E", 6, "2", "Even", "Two", CS6 | PARENB | CSTOPB},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.baud);
        // Opened first: the port is exclusive once open, and a descriptor from before stays good.
        const int fd = ::open(QFile::encodeName(coppia.A()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        FSerialPort porta;
        ASSERT_TRUE(porta.open(coppia.A(), caso.baud, QString::fromLatin1(caso.parita), caso.bit,
                               QString::fromLatin1(caso.stop), FSerialHandshake::None))
            << porta.LastError().toStdString();
        EXPECT_EQ(porta.Parity(), QString::fromLatin1(caso.paritaNome));
        EXPECT_EQ(porta.StopBits(), QString::fromLatin1(caso.stopNome));
        EXPECT_TRUE(porta.LastError().isEmpty());

        // The line settings belong to the terminal, so another descriptor of it shows them. A
        // pseudo-terminal always keeps CS8 and no PARENB; the other frame bits it keeps as set.
        termios impostazioni{};
        ASSERT_EQ(::tcgetattr(fd, &impostazioni), 0);
        EXPECT_EQ(impostazioni.c_cflag & (PARODD | CMSPAR | CSTOPB), caso.attesi & (PARODD | CMSPAR | CSTOPB));
        EXPECT_EQ(impostazioni.c_cflag & CRTSCTS, 0u);
        EXPECT_NE(impostazioni.c_cflag & (CLOCAL | CREAD), 0u);
        EXPECT_EQ(impostazioni.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
        EXPECT_EQ(impostazioni.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(impostazioni.c_oflag & OPOST, 0u);
        EXPECT_EQ(FONDA::FSerialVelocitaAttuale(fd), caso.baud);
        ::close(fd);
        EXPECT_TRUE(porta.close());
    }
}

TEST(FSerialPort, RefusedParametersAndMissingDevicesLeaveNothingBehind)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    const int descrittori = Nivara::Test::Descrittori();
    const int thread = Nivara::Test::Thread();
    struct Caso {
        QString nome;
        int baud;
        QString parita;
        int bit;
        QString stop;
        QString errore;
    };
    const QString manca = coppia.A() + QStringLiteral("-manca");
    const Caso casi[] = {
        {coppia.A(), 9600, QStringLiteral("X"), 8, QStringLiteral("1"), QStringLiteral("parita' non valida: X")},
        {coppia.A(), 9600, QStringLiteral("N"), 8, QStringLiteral("3"), QStringLiteral("stop non validi: 3")},
        {coppia.A(), 9600, QStringLiteral("N"), 9, QStringLiteral("1"), QStringLiteral("bit di dati non validi: 9")},
        {coppia.A(), 0, QStringLiteral("N"), 8, QStringLiteral("1"), QStringLiteral("velocita' non valida: 0")},
        {manca, 9600, QStringLiteral("N"), 8, QStringLiteral("1"),
         manca + QStringLiteral(": file o cartella inesistente")},
    };
    FSerialPort porta;
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.errore.toStdString());
        EXPECT_FALSE(porta.open(caso.nome, caso.baud, caso.parita, caso.bit, caso.stop, FSerialHandshake::None));
        EXPECT_EQ(porta.LastError(), caso.errore);
        EXPECT_FALSE(porta.IsOpen());
        EXPECT_FALSE(porta.send("x", 1));
    }
    // A regular file is no terminal.
    const QString file = coppia.A() + QStringLiteral(".txt");
    Nivara::Test::WriteAll(file, "x");
    EXPECT_FALSE(Apri(porta, file));
    EXPECT_TRUE(porta.LastError().startsWith(file + QStringLiteral(": "))) << porta.LastError().toStdString();
    EXPECT_EQ(Nivara::Test::Descrittori(), descrittori);
    EXPECT_TRUE(Nivara::Test::ThreadSonoTornati(thread));

    ASSERT_TRUE(Apri(porta, coppia.A()));
    EXPECT_FALSE(Apri(porta, coppia.A()));
    EXPECT_EQ(porta.LastError(), QStringLiteral("la porta ") + coppia.A() + QStringLiteral(" e' gia' aperta"));
    EXPECT_TRUE(porta.IsOpen()); // the first opening goes on
    EXPECT_TRUE(porta.close());
    EXPECT_TRUE(porta.close());
}

TEST(FSerialPort, EveryByteValueTravelsBothWays)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    Porta p;
    ASSERT_TRUE(Apri(p.porta, coppia.A()));
    QByteArray tutti;
    // 40 rounds of 256 values make 10240 bytes, more than one 4096-byte read in Leggi can take.
    // The values include those a terminal in its usual mode would act on or change, such as 0x03,
    // 0x0D, 0x11 and 0x13.
    for (int giro = 0; giro < 40; ++giro) {
        for (int byte = 0; byte < 256; ++byte)
            tutti.append(static_cast<char>(byte));
    }
    ASSERT_TRUE(p.porta.send(tutti.constData(), static_cast<int>(tutti.size())));
    EXPECT_EQ(coppia.Leggi(tutti.size()), tutti);

    ASSERT_TRUE(coppia.Scrivi(tutti));
    // The bytes may come in any number of pieces, so the wait is on the total. The comparison that
    // follows then shows a changed order or surplus bytes.
    ASSERT_TRUE(Nivara::Test::Entro(Attesa, [&] { return p.raccolta.Ricevuti().size() >= tutti.size(); }));
    EXPECT_EQ(p.raccolta.Ricevuti(), tutti);
}

TEST(FSerialPort, AnUnpluggedAdapterIsReportedOnce)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    const int thread = Nivara::Test::Thread();
    Porta p;
    ASSERT_TRUE(Apri(p.porta, coppia.A()));
    coppia.Stacca();
    ASSERT_TRUE(p.raccolta.AttendiEventi(1, Attesa));
    const QStringList motivi = p.raccolta.Fatti();
    const QString motivo = motivi.value(0);
    EXPECT_TRUE(motivo == QStringLiteral("la porta non da' piu' dati")
                || motivo == QStringLiteral("errore di ingresso/uscita")
                || motivo == QStringLiteral("la porta ") + coppia.A() + QStringLiteral(" non c'e' piu'"))
        << motivo.toStdString();
    EXPECT_EQ(p.porta.LastError(), motivo);
    EXPECT_TRUE(p.porta.Lost());
    EXPECT_FALSE(p.porta.IsOpen());
    EXPECT_FALSE(p.porta.send("x", 1));
    // Once closed nothing of the opening is left to report a second time.
    p.porta.close();
    EXPECT_TRUE(Nivara::Test::ThreadSonoTornati(thread));
    EXPECT_EQ(Nivara::Test::Descrittori(), coppia.DescrittoriPropri());
    EXPECT_EQ(p.raccolta.Fatti().size(), 1);
}

TEST(FSerialPort, TheDeviceNodeDisappearingIsNoticedByTheWatch)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    Porta p;
    ASSERT_TRUE(Apri(p.porta, coppia.A()));
    // The node goes while the device itself still answers: only the watch can tell.
    ASSERT_TRUE(QFile::remove(coppia.A()));
    ASSERT_TRUE(p.raccolta.AttendiEventi(1, Attesa));
    // Only one reason is possible here, since the terminal itself has not hung up.
    EXPECT_EQ(p.raccolta.Fatti(),
              QStringList{QStringLiteral("la porta ") + coppia.A() + QStringLiteral(" non c'e' piu'")});
    p.porta.close();
    EXPECT_EQ(p.raccolta.Fatti().size(), 1);
}

TEST(FSerialPort, CloseFromAnotherThreadEndsTheBlockedReadSilently)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    const int descrittori = Nivara::Test::Descrittori();
    const int thread = Nivara::Test::Thread();
    {
        Porta p;
        ASSERT_TRUE(Apri(p.porta, coppia.A()));
        // Linux keeps at most 15 characters of a thread name. "FSerialPort " takes 12, which
        // leaves room for the first 3 of the device path: "/tm" for a path under /tmp.
        EXPECT_TRUE(Nivara::Test::NomiThread().contains(QStringLiteral("FSerialPort ") + coppia.A().left(3)));
        ASSERT_TRUE(coppia.Scrivi("x"));
        ASSERT_TRUE(p.raccolta.AttendiDati("x", Attesa)); // the loop is running
        // The join means close() has returned, so the descriptors can be compared at once, while
        // the thread count is still awaited. A requested close must not show up as a loss.
        std::thread([&] { p.porta.close(); }).join();
        EXPECT_EQ(Nivara::Test::Descrittori(), descrittori);
        EXPECT_TRUE(Nivara::Test::ThreadSonoTornati(thread));
        EXPECT_TRUE(p.raccolta.Fatti().isEmpty());

        // The same object opens again, with a new opening.
        ASSERT_TRUE(Apri(p.porta, coppia.A()));
        ASSERT_TRUE(coppia.Scrivi("y"));
        // The collection still holds the "x" of the first opening, so the new byte completes "xy".
        ASSERT_TRUE(p.raccolta.AttendiDati("xy", Attesa));
    }
    // The second opening was never closed by hand, so this covers the cleanup done by the
    // destructor.
    EXPECT_EQ(Nivara::Test::Descrittori(), descrittori);
    EXPECT_TRUE(Nivara::Test::ThreadSonoTornati(thread));
}

TEST(FSerialPort, ASendBlockedByAPeerThatReadsNothingEndsWithClose)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    FSerialPort porta;
    ASSERT_TRUE(Apri(porta, coppia.A()));
    const QByteArray molto(4 * 1024 * 1024, 'x'); // far more than the terminals and socat buffer
    // -1 means send has not returned yet, 0 that it failed, 1 that it claimed to have sent
    // everything.
    std::atomic<int> esito{-1};
    std::thread invio([&] { esito = porta.send(molto.constData(), static_cast<int>(molto.size())) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // let it fill the buffers
    porta.close();
    // Nothing reads from B, so only close() can end the send; if it did not, the test would hang
    // here.
    invio.join();
    EXPECT_EQ(esito.load(), 0);
}

TEST(FSerialPort, ClosingAndReleasingFromWithinTheCallbacks)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    const int thread = Nivara::Test::Thread();
    // close() on the reading thread itself.
    {
        FSerialPort porta;
        std::atomic<bool> chiusa{false};
        porta.SetRicevutiByte([&](const char*, int) {
            porta.close();
            chiusa = true;
        });
        ASSERT_TRUE(Apri(porta, coppia.A()));
        ASSERT_TRUE(coppia.Scrivi("x"));
        // The flag is set only after close() has returned inside the callback, so reaching it
        // shows that close() does not wait for the very thread it runs on.
        ASSERT_TRUE(Nivara::Test::Entro(Attesa, [&] { return chiusa.load(); }));
        EXPECT_FALSE(porta.IsOpen());
    }
    // Released on the reading thread, from the loss report.
    {
        // Held through an atomic pointer because the test thread opens the port and the callback
        // takes it away; exchange leaves null behind, so the object is deleted once.
        std::atomic<FSerialPort*> porta{new FSerialPort};
        std::atomic<bool> rilasciata{false};
        porta.load()->SetPortaPersa([&](const QString&) {
            delete porta.exchange(nullptr);
            rilasciata = true;
        });
        ASSERT_TRUE(Apri(*porta.load(), coppia.A()));
        coppia.Stacca();
        ASSERT_TRUE(Nivara::Test::Entro(Attesa, [&] { return rilasciata.load(); }));
    }
    EXPECT_TRUE(Nivara::Test::ThreadSonoTornati(thread));
}

TEST(FSerialPort, TheBaseLogTellsOpeningLossAndClosing)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    FONDA::FLog::LogOn = true;
    FONDA::FLog::Start();
    std::mutex lock;
    QStringList righe;
    const int iscrizione = FONDA::FLog::SubscribeRequest([&](const QString& testo) {
        std::lock_guard guardia(lock);
        righe.append(testo);
    });
    {
        // The block ends before the log is read, so whatever the destructor of the lost port
        // writes is counted too.
        Porta p;
        ASSERT_TRUE(Apri(p.porta, coppia.A()));
        EXPECT_FALSE(Apri(p.porta, coppia.A()));
        p.porta.close();
        // The different speed tells this opening from the first in the log.
        ASSERT_TRUE(Apri(p.porta, coppia.A(), 9600));
        coppia.Stacca();
        ASSERT_TRUE(p.raccolta.AttendiEventi(1, Attesa));
    }
    // Lines still on their way must reach the subscriber before it is removed, otherwise the last
    // ones could be missing from righe.
    ASSERT_TRUE(FONDA::FLog::Flush(Attesa));
    FONDA::FLog::UnsubscribeRequest(iscrizione);
    FONDA::FLog::LogOn = false;
    const QString nome = coppia.A();
    std::lock_guard guardia(lock);
    const QStringList attese = {
        QStringLiteral("APERTA PORTA SERIALE :") + nome + QStringLiteral(" VEL=115200 FLUSSO=None"),
        QStringLiteral("PORTA GIA APERTA"),
        QStringLiteral("CHIUSA PORTA SERIALE :") + nome,
        QStringLiteral("APERTA PORTA SERIALE :") + nome + QStringLiteral(" VEL=9600 FLUSSO=None"),
        QStringLiteral("PERSA PORTA SERIALE :") + nome + QStringLiteral(" ("),
    };
    qsizetype da = 0;
    // Looks for the expected lines in order, each search starting just after the previous match: a
    // match at index 3 sets da to 4. Other lines may lie between them. Only the start of a line is
    // compared, since the reason for the loss can vary.
    for (const QString& attesa : attese) {
        const auto trovata = std::find_if(righe.begin() + da, righe.end(),
                                          [&](const QString& riga) { return riga.startsWith(attesa); });
        ASSERT_NE(trovata, righe.end()) << attesa.toStdString() << " in " << righe.join(QLatin1Char('|')).toStdString();
        da = trovata - righe.begin() + 1;
    }
    // A lost port is not reported as closed as well.
    EXPECT_EQ(righe.filter(QStringLiteral("CHIUSA PORTA SERIALE")).size(), 1);
}

TEST(FSerialPort, LineFeaturesCollectLinesEndedByCarriageReturn)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    FSerialPort porta;
    QByteArray byte;
    QStringList righe;
    std::mutex lock;
    porta.SetPerByte([&](unsigned char b) {
        std::lock_guard guardia(lock);
        byte.append(static_cast<char>(b));
    });
    porta.SetPerRiga([&](const QString& riga) {
        std::lock_guard guardia(lock);
        righe.append(riga);
    });
    // In this mode completed lines are also kept for PrendiRiga, in addition to being passed to
    // the line callback.
    porta.SetModoCoda(true);
    ASSERT_TRUE(Apri(porta, coppia.A()));
    // The literal is split because a hex escape takes every hex digit that follows, so "\x01d"
    // would be read as one character. The 9 bytes give two lines: "abc" at the first carriage
    // return, then "de", with 0x01 and the line feed left out. The byte callback still gets all 9.
    const QByteArray dati("abc\r\x01" "d\ne\r");
    ASSERT_TRUE(coppia.Scrivi(dati));
    ASSERT_TRUE(Nivara::Test::Entro(Attesa, [&] {
        std::lock_guard guardia(lock);
        return righe.size() == 2;
    }));
    EXPECT_EQ(righe, (QStringList{QStringLiteral("abc"), QStringLiteral("de")}));
    EXPECT_EQ(byte, dati);
    EXPECT_EQ(porta.PrendiRiga(), QStringLiteral("abc"));
    EXPECT_EQ(porta.PrendiRiga(), QStringLiteral("de"));
    // An empty queue gives nullopt, which stays distinct from an empty line.
    EXPECT_EQ(porta.PrendiRiga(), std::nullopt);
}

// A pseudo-terminal has no modem lines and no BREAK: these go to a stand-in put in the device's place, and
// the test checks what the port asked of it and what it reports back.
TEST(FSerialPort, ModemLinesAndBreakGoThroughTheSeam)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    using M = FONDA::FComandiModem;
    FSerialPort porta;
    QString errore;
    EXPECT_EQ(porta.Linee(&errore), -1);
    EXPECT_EQ(errore, QStringLiteral("la porta non e' aperta"));
    EXPECT_EQ(porta.ImpostaLinee(M::Dtr, true), QStringLiteral("la porta non e' aperta"));
    {
        Nivara::Test::ConModemFinto finto;
        ASSERT_TRUE(Apri(porta, coppia.A()));
        finto.modem->Metti(M::Cts | M::Dcd);
        EXPECT_EQ(porta.Linee(), static_cast<int>(M::Cts | M::Dcd));
        EXPECT_EQ(porta.ImpostaLinee(M::Dtr | M::Rts, true), std::nullopt);
        EXPECT_EQ(porta.ImpostaLinee(M::Rts | M::Cts, false), std::nullopt); // an input is never driven
        EXPECT_EQ(porta.Break(true), std::nullopt);
        EXPECT_EQ(porta.Break(false), std::nullopt);
        EXPECT_EQ(finto.modem->Chiesti(),
                  (QStringList{"+DTR+RTS", "-RTS", "BREAK on", "BREAK off"}));
        EXPECT_EQ(porta.Linee(), static_cast<int>(M::Cts | M::Dcd | M::Dtr));
        porta.close();
    }
    // The device's own requests: a pseudo-terminal tells no modem lines, and says why.
    ASSERT_TRUE(Apri(porta, coppia.A()));
    EXPECT_EQ(porta.Linee(&errore), -1);
    EXPECT_FALSE(errore.isEmpty());
}

TEST(FSerialPort, SpeedFrameAndHandshakeChangeOnTheOpenDevice)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    // Opened first, before the port holds the device exclusively: it shows the terminal's settings.
    const int fd = ::open(QFile::encodeName(coppia.A()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FSerialPort porta;
    ASSERT_TRUE(Apri(porta, coppia.A(), 9600));
    struct Caso {
        int baud;
        const char* parita;
        int bit;
        const char* stop;
        FSerialHandshake flusso;
        tcflag_t attesi; // of PARODD, CMSPAR, CSTOPB, CRTSCTS
        tcflag_t ingresso; // of IXON, IXOFF
    };
    const Caso casi[] = {
        {250000, "E", 7, "2", FSerialHandshake::RequestToSend, CSTOPB | CRTSCTS, 0},
        {57600, "O", 8, "1", FSerialHandshake::XOnXOff, PARODD, IXON | IXOFF},
        {123457, "M", 6, "1", FSerialHandshake::None, PARODD | CMSPAR, 0},
        {31250, "S", 5, "1.5", FSerialHandshake::None, CMSPAR | CSTOPB, 0},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.baud);
        EXPECT_EQ(porta.Riconfigura(caso.baud, QString::fromLatin1(caso.parita), caso.bit,
                                    QString::fromLatin1(caso.stop), caso.flusso),
                  std::nullopt);
        termios impostazioni{};
        ASSERT_EQ(::tcgetattr(fd, &impostazioni), 0);
        EXPECT_EQ(impostazioni.c_cflag & (PARODD | CMSPAR | CSTOPB | CRTSCTS), caso.attesi);
        EXPECT_EQ(impostazioni.c_iflag & (IXON | IXOFF), caso.ingresso);
        EXPECT_EQ(FONDA::FSerialVelocitaAttuale(fd), caso.baud);
        EXPECT_EQ(porta.Baud(), caso.baud);
        EXPECT_EQ(porta.Handshake(), caso.flusso);
    }
    // Refused values leave the device and the port as they were, still open and carrying bytes.
    EXPECT_EQ(porta.Riconfigura(9600, QStringLiteral("N"), 8, QStringLiteral("1.5"), FSerialHandshake::None),
              QStringLiteral("stop non validi: 1.5 solo con 5 bit di dati"));
    EXPECT_EQ(porta.Riconfigura(0, QStringLiteral("N"), 8, QStringLiteral("1"), FSerialHandshake::None),
              QStringLiteral("velocita' non valida: 0"));
    EXPECT_EQ(porta.Riconfigura(9600, QStringLiteral("X"), 8, QStringLiteral("1"), FSerialHandshake::None),
              QStringLiteral("parita' non valida: X"));
    EXPECT_EQ(FONDA::FSerialVelocitaAttuale(fd), 31250);
    EXPECT_EQ(porta.Baud(), 31250);
    EXPECT_TRUE(porta.IsOpen());
    EXPECT_TRUE(porta.send("ok", 2));
    EXPECT_EQ(coppia.Leggi(2), "ok");
    ::close(fd);
}
