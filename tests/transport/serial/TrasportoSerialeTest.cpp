#include "transport/serial/FormatoSeriale.h"
#include "transport/serial/TrasportoSeriale.h"

#include "support/CoppiaSocat.h"
#include "support/ModemFinto.h"
#include "support/RisorseTest.h"
#include "support/TestFolder.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

using Nivara::FormatoSeriale;
using Nivara::TrasportoSeriale;
using Nivara::Test::CoppiaSocat;
using Nivara::Test::Raccolta;

namespace {

constexpr int Attesa = 10000; // ms: a bound for things that take milliseconds

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would let the test run on.
#define RICHIEDI_SOCAT(coppia)                                                                                         \
    if (!(coppia).Problema().isEmpty())                                                                                \
    GTEST_SKIP() << (coppia).Problema().toStdString()

// The callbacks capture this, so the object must stay where it was built. raccolta is declared
// before trasporto and so destroyed after it, which keeps it valid for callbacks that arrive while
// the transport shuts down.
struct Trasporto {
    explicit Trasporto(const QString& porta, int velocita = 115200, const QString& formato = QStringLiteral("8N1"))
        : trasporto(std::make_unique<TrasportoSeriale>(porta, velocita, formato))
    {
        trasporto->SetRicevuti([this](const char* dati, int numero) { raccolta.Dati(dati, numero); });
        trasporto->SetChiuso([this](const QString& motivo) { raccolta.Evento(motivo); });
    }
    Raccolta raccolta;
    // A pointer, so that a test can destroy the transport early with reset and still inspect
    // raccolta.
    std::unique_ptr<TrasportoSeriale> trasporto;
};

} // namespace

TEST(FormatoSeriale, ReadsTheFrameFormats)
{
    using F = FormatoSeriale::Formato;
    EXPECT_EQ(FormatoSeriale::Leggi(QStringLiteral("  8n1 ")), (F{QStringLiteral("None"), QStringLiteral("One"), 8}));
    EXPECT_EQ(FormatoSeriale::Leggi(QStringLiteral("7E1")), (F{QStringLiteral("Even"), QStringLiteral("One"), 7}));
    EXPECT_EQ(FormatoSeriale::Leggi(QStringLiteral("8o2")), (F{QStringLiteral("Odd"), QStringLiteral("Two"), 8}));
    EXPECT_EQ(FormatoSeriale::Leggi(QStringLiteral("5M1")), (F{QStringLiteral("Mark"), QStringLiteral("One"), 5}));
    EXPECT_EQ(FormatoSeriale::Leggi(QStringLiteral("9S2")), (F{QStringLiteral("Space"), QStringLiteral("Two"), 9}));
    for (const QString& formato : FormatoSeriale::Elenco())
        EXPECT_NO_THROW(FormatoSeriale::Leggi(formato)) << formato.toStdString();
    EXPECT_EQ(FormatoSeriale::Elenco(), (QStringList{QStringLiteral("8N1"), QStringLiteral("8E1"), QStringLiteral("8O1"),
                                                     QStringLiteral("7E1"), QStringLiteral("7O1"), QStringLiteral("8N2")}));

    const std::pair<const char*, const char*> errori[] = {
        {"8X1", "parita' non valida: 8X1"}, {"8N3", "stop non validi: 8N3"},   {"N81", "formato non valido: N81"},
        {"8n1x", "formato non valido: 8N1X"}, {"", "formato non valido: "},    {"81", "formato non valido: 81"},
        {"8N2.5", "formato non valido: 8N2.5"}, {"8N1.", "formato non valido: 8N1."}, {"8N1,5", "formato non valido: 8N1,5"},
    };
    // One and a half stop bits, written after the parity.
    EXPECT_EQ(FormatoSeriale::Leggi(QStringLiteral("5n1.5")), (F{QStringLiteral("None"), QStringLiteral("OnePointFive"), 5}));
    EXPECT_EQ(FormatoSeriale::Leggi(QStringLiteral("8E1.5")), (F{QStringLiteral("Even"), QStringLiteral("OnePointFive"), 8}));
    EXPECT_EQ(FormatoSeriale::Flusso(QStringLiteral(" rts/cts ")), FONDA::FSerialHandshake::RequestToSend);
    EXPECT_EQ(FormatoSeriale::Flusso(QStringLiteral("XON/XOFF")), FONDA::FSerialHandshake::XOnXOff);
    EXPECT_EQ(FormatoSeriale::Flusso(QStringLiteral("nessuno")), FONDA::FSerialHandshake::None);
    EXPECT_EQ(FormatoSeriale::Flusso(QStringLiteral("hardware")), std::nullopt);
    for (const auto& [testo, messaggio] : errori) {
        try {
            FormatoSeriale::Leggi(QString::fromLatin1(testo));
            ADD_FAILURE() << testo << " was accepted";
        } catch (const std::invalid_argument& guasto) {
            EXPECT_STREQ(guasto.what(), messaggio);
        }
    }
}

TEST(TrasportoSeriale, WhatItIsAndWhatFailsBeforeOpening)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    const int descrittori = Nivara::Test::Descrittori();
    const int thread = Nivara::Test::Thread();
    {
        Trasporto t(coppia.A(), 115200, QStringLiteral("8N1"));
        EXPECT_EQ(t.trasporto->Nome(), coppia.A() + QStringLiteral(" 115200 8N1"));
        EXPECT_FALSE(t.trasporto->Interattivo());
        EXPECT_TRUE(t.trasporto->Errore().isEmpty());
        EXPECT_FALSE(t.trasporto->Invia("x", 1));
        EXPECT_TRUE(t.trasporto->Errore().isEmpty());
        t.trasporto->Chiudi(); // before Apri: nothing happens
        t.trasporto->Chiudi();
    }
    Trasporto formato(coppia.A(), 9600, QStringLiteral("8X1"));
    EXPECT_FALSE(formato.trasporto->Apri());
    EXPECT_EQ(formato.trasporto->Errore(), QStringLiteral("parita' non valida: 8X1"));

    const QString manca = coppia.A() + QStringLiteral("-manca");
    Trasporto assente(manca);
    EXPECT_FALSE(assente.trasporto->Apri());
    EXPECT_EQ(assente.trasporto->Errore(), manca + QStringLiteral(": file o cartella inesistente"));
    assente.trasporto->Chiudi();
    EXPECT_EQ(Nivara::Test::Descrittori(), descrittori);
    EXPECT_TRUE(Nivara::Test::ThreadSonoTornati(thread));
    EXPECT_TRUE(formato.raccolta.Eventi().isEmpty());
    EXPECT_TRUE(assente.raccolta.Eventi().isEmpty());
}

TEST(TrasportoSeriale, ConcurrentSendsNeverInterleave)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    Trasporto t(coppia.A(), 921600, QStringLiteral("8N1"));
    ASSERT_TRUE(t.trasporto->Apri()) << t.trasporto->Errore().toStdString();
    // Blocks larger than the terminal's buffer, so each one needs several writes.
    constexpr int Blocco = 20000;
    constexpr int Giri = 20;
    const QByteArray a(Blocco, 'a');
    const QByteArray b(Blocco, 'b');
    std::atomic<int> riusciti{0};
    auto invia = [&](const QByteArray& blocco) {
        for (int i = 0; i < Giri; ++i)
            riusciti += t.trasporto->Invia(blocco.constData(), Blocco) ? 1 : 0;
    };
    std::thread primo(invia, a);
    std::thread secondo(invia, b);
    // Read while both threads are still sending: the total is 2 * 20 * 20000 = 800000 bytes, far
    // more than the port buffers. Joining first would leave the senders with nobody draining the
    // other end.
    const QByteArray arrivati = coppia.Leggi(2 * Giri * Blocco);
    primo.join();
    secondo.join();
    EXPECT_EQ(riusciti.load(), 2 * Giri);
    ASSERT_EQ(arrivati.size(), 2 * Giri * Blocco);
    // The two senders' blocks may come in either order, but a 20000-byte slice must consist of the
    // byte it starts with. One foreign byte brings the count below 20000.
    for (qsizetype i = 0; i < arrivati.size(); i += Blocco)
        EXPECT_EQ(arrivati.mid(i, Blocco).count(arrivati[i]), Blocco) << "block at " << i << " is mixed";
}

TEST(TrasportoSeriale, AnUnpluggedAdapterGivesOneChiuso)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    const int thread = Nivara::Test::Thread();
    {
        Trasporto t(coppia.A());
        ASSERT_TRUE(t.trasporto->Apri());
        ASSERT_TRUE(coppia.Scrivi("ciao"));
        // Receiving data first proves that the reader is at work before the port goes away.
        ASSERT_TRUE(t.raccolta.AttendiDati("ciao", Attesa));
        coppia.Stacca();
        ASSERT_TRUE(t.raccolta.AttendiEventi(1, Attesa));
        EXPECT_FALSE(t.trasporto->Invia("x", 1));
        t.trasporto->Chiudi();
        // Chiudi after the loss must not add a second report to the one already gathered.
        EXPECT_EQ(t.raccolta.Fatti().size(), 1);
    }
    // Compared with what the pair says it holds now rather than with a count from the start, since
    // Stacca came in between.
    EXPECT_EQ(Nivara::Test::Descrittori(), coppia.DescrittoriPropri());
    EXPECT_TRUE(Nivara::Test::ThreadSonoTornati(thread));
}

TEST(TrasportoSeriale, ChiudiFromAnotherThreadIsSilentAndLeavesNothingBehind)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    const int descrittori = Nivara::Test::Descrittori();
    const int thread = Nivara::Test::Thread();
    Trasporto t(coppia.A());
    ASSERT_TRUE(t.trasporto->Apri());
    ASSERT_TRUE(t.trasporto->Invia("ping", 4));
    EXPECT_EQ(coppia.Leggi(4), QByteArray("ping"));
    std::thread([&] { t.trasporto->Chiudi(); }).join();
    // Checked straight after the join, so Chiudi must have released the port by the time it
    // returns.
    EXPECT_EQ(Nivara::Test::Descrittori(), descrittori);
    EXPECT_TRUE(Nivara::Test::ThreadSonoTornati(thread));
    EXPECT_FALSE(t.trasporto->Invia("x", 1));
    // Unplugging after the close reports nothing either.
    coppia.Stacca();
    t.trasporto.reset();
    EXPECT_TRUE(t.raccolta.Eventi().isEmpty());
}

TEST(TrasportoSeriale, ChiudiFromWithinRicevutiDoesNotDeadlock)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    const int thread = Nivara::Test::Thread();
    TrasportoSeriale trasporto(coppia.A(), 115200, QStringLiteral("8N1"));
    std::atomic<bool> chiuso{false};
    trasporto.SetRicevuti([&](const char*, int) {
        // Runs inside the transport's own delivery of data. A Chiudi that waited here for the
        // delivering thread to end would wait for itself. The flag is set after the call, so it
        // tells that Chiudi has returned.
        trasporto.Chiudi();
        chiuso = true;
    });
    trasporto.SetChiuso([&](const QString&) { ADD_FAILURE() << "Chiuso after a local Chiudi"; });
    ASSERT_TRUE(trasporto.Apri());
    ASSERT_TRUE(coppia.Scrivi("x"));
    ASSERT_TRUE(Nivara::Test::Entro(Attesa, [&] { return chiuso.load(); }));
    EXPECT_TRUE(Nivara::Test::ThreadSonoTornati(thread));
}

TEST(TrasportoSeriale, ADeviceOpenOnceIsRefusedToTheNextWithTheSessionThatHoldsIt)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    Nivara::Test::TestFolder blocchi;
    const QString collegamento = blocchi.File(QStringLiteral("stabile"));
    ASSERT_TRUE(QFile::link(coppia.A(), collegamento));
    const auto nuovo = [&](const QString& porta, int sessione) {
        return std::make_unique<TrasportoSeriale>(porta, 115200, QStringLiteral("8N1"), sessione,
                                                  QStringList{blocchi.Path()});
    };
    Raccolta raccolta;
    auto primo = nuovo(coppia.A(), 3);
    primo->SetRicevuti([&](const char* dati, int numero) { raccolta.Dati(dati, numero); });
    ASSERT_TRUE(primo->Apri()) << primo->Errore().toStdString();

    // By its name or through a link, from a session or from no session: refused, with who holds it.
    auto secondo = nuovo(collegamento, 4);
    EXPECT_FALSE(secondo->Apri());
    EXPECT_EQ(secondo->Errore(), QStringLiteral("la porta \u00AB") + collegamento
                                     + QStringLiteral("\u00BB e' gia' in uso dalla sessione 3 di NIVARA"));
    auto terzo = nuovo(coppia.A(), 0);
    EXPECT_FALSE(terzo->Apri());
    EXPECT_EQ(terzo->Errore(), QStringLiteral("la porta \u00AB") + coppia.A()
                                   + QStringLiteral("\u00BB e' gia' in uso dalla sessione 3 di NIVARA"));
    secondo->Chiudi(); // a refused one lets nothing go

    // The first keeps both directions.
    ASSERT_TRUE(primo->Invia("AT\r", 3));
    EXPECT_EQ(coppia.Leggi(3), "AT\r");
    ASSERT_TRUE(coppia.Scrivi("OK\r\n"));
    EXPECT_TRUE(raccolta.AttendiDati("OK\r\n", Attesa));

    // Let go, the device opens again; one without a session is named by the process.
    primo->Chiudi();
    ASSERT_TRUE(terzo->Apri()) << terzo->Errore().toStdString();
    EXPECT_FALSE(secondo->Apri());
    EXPECT_EQ(secondo->Errore(), QStringLiteral("la porta \u00AB") + collegamento
                                     + QStringLiteral("\u00BB e' gia' in uso dal processo ")
                                     + QString::number(QCoreApplication::applicationPid()));
}

// At connect the record's DTR and RTS are set on the device, and while open the lines, BREAK, speed, format and
// handshake change on it; the modem lines go to a stand-in, which a pseudo-terminal needs.
TEST(TrasportoSeriale, LinesAtConnectAndWhileOpen)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    using M = FONDA::FComandiModem;
    Nivara::Test::ConModemFinto finto;
    struct Caso {
        const char* dtr;
        const char* rts;
        QStringList chiesti;
    };
    const Caso casi[] = {
        {"lascia", "lascia", {}},
        {"alto", "basso", {"+DTR", "-RTS"}},
        {"BASSO", "alto", {"+RTS", "-DTR"}},
        {"alto", "alto", {"+DTR+RTS"}},
    };
    int fatti = 0;
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.dtr + std::string("/") + caso.rts);
        Trasporto t(coppia.A());
        t.trasporto->ImpostaLinee(QString::fromLatin1(caso.dtr), QString::fromLatin1(caso.rts), QStringLiteral("nessuno"));
        ASSERT_TRUE(t.trasporto->Apri()) << t.trasporto->Errore().toStdString();
        EXPECT_EQ(finto.modem->Chiesti().mid(fatti), caso.chiesti);
        fatti = static_cast<int>(finto.modem->Chiesti().size());
        t.trasporto->Chiudi();
    }
    // Values outside the lists refuse to connect, with the reason.
    for (const auto& [dtr, flusso, errore] :
         {std::tuple{"su", "nessuno", "dtr non valido: su (lascia, alto, basso)"},
          std::tuple{"alto", "hardware", "flusso non valido: hardware (nessuno, RTS/CTS, XON/XOFF)"}}) {
        Trasporto t(coppia.A());
        t.trasporto->ImpostaLinee(QString::fromLatin1(dtr), QStringLiteral("lascia"), QString::fromLatin1(flusso));
        EXPECT_FALSE(t.trasporto->Apri());
        EXPECT_EQ(t.trasporto->Errore(), QString::fromUtf8(errore));
    }

    Trasporto t(coppia.A(), 9600);
    ASSERT_TRUE(t.trasporto->Apri());
    finto.modem->Metti(M::Cts | M::Dsr);
    EXPECT_EQ(t.trasporto->Imposta(true, false), std::nullopt);
    QString errore;
    EXPECT_EQ(TrasportoSeriale::Testo(t.trasporto->Linee(errore)), QStringLiteral("DTR=1 RTS=0 CTS=1 DSR=1 DCD=0 RI=0"));
    EXPECT_EQ(t.trasporto->Imposta(std::nullopt, true), std::nullopt);
    EXPECT_EQ(t.trasporto->Imposta(false, std::nullopt), std::nullopt);
    EXPECT_EQ(TrasportoSeriale::Testo(t.trasporto->Linee(errore)), QStringLiteral("DTR=0 RTS=1 CTS=1 DSR=1 DCD=0 RI=0"));

    // A BREAK still on when the device closes is taken off first.
    EXPECT_EQ(t.trasporto->Break(true), std::nullopt);
    EXPECT_TRUE(finto.modem->InBreak());

    EXPECT_EQ(t.trasporto->Riconfigura(250000, QStringLiteral("7e1"), QStringLiteral("rts/cts")), std::nullopt);
    EXPECT_EQ(t.trasporto->Nome(), coppia.A() + QStringLiteral(" 250000 7E1"));
    EXPECT_EQ(t.trasporto->Flusso(), QStringLiteral("RTS/CTS"));
    EXPECT_EQ(t.trasporto->Riconfigura(std::nullopt, QStringLiteral("8Q1"), std::nullopt),
              QStringLiteral("parita' non valida: 8Q1"));
    EXPECT_EQ(t.trasporto->Riconfigura(std::nullopt, std::nullopt, QStringLiteral("boh")),
              QStringLiteral("flusso non valido: boh (nessuno, RTS/CTS, XON/XOFF)"));
    EXPECT_EQ(t.trasporto->Riconfigura(-5, std::nullopt, std::nullopt), QStringLiteral("velocita' non valida: -5"));
    EXPECT_EQ(t.trasporto->Nome(), coppia.A() + QStringLiteral(" 250000 7E1"));
    ASSERT_TRUE(coppia.Scrivi("x"));
    t.trasporto->Chiudi();
    EXPECT_FALSE(finto.modem->InBreak());
    EXPECT_EQ(finto.modem->Chiesti().mid(fatti).last(), QStringLiteral("BREAK off"));
}
