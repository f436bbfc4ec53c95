#include "transport/serial/FormatoSeriale.h"
#include "transport/serial/TrasportoSeriale.h"

#include "support/CoppiaSocat.h"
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

#define RICHIEDI_SOCAT(coppia)                                                                                         \
    if (!(coppia).Problema().isEmpty())                                                                                \
    GTEST_SKIP() << (coppia).Problema().toStdString()

struct Trasporto {
    explicit Trasporto(const QString& porta, int velocita = 115200, const QString& formato = QStringLiteral("8N1"))
        : trasporto(std::make_unique<TrasportoSeriale>(porta, velocita, formato))
    {
        trasporto->SetRicevuti([this](const char* dati, int numero) { raccolta.Dati(dati, numero); });
        trasporto->SetChiuso([this](const QString& motivo) { raccolta.Evento(motivo); });
    }
    Raccolta raccolta;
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
    };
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
    const QByteArray arrivati = coppia.Leggi(2 * Giri * Blocco);
    primo.join();
    secondo.join();
    EXPECT_EQ(riusciti.load(), 2 * Giri);
    ASSERT_EQ(arrivati.size(), 2 * Giri * Blocco);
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
        ASSERT_TRUE(t.raccolta.AttendiDati("ciao", Attesa));
        coppia.Stacca();
        ASSERT_TRUE(t.raccolta.AttendiEventi(1, Attesa));
        EXPECT_FALSE(t.trasporto->Invia("x", 1));
        t.trasporto->Chiudi();
        EXPECT_EQ(t.raccolta.Fatti().size(), 1);
    }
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
