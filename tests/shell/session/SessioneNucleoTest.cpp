// The session core on its own, with no widget anywhere: what the widget relies on hearing from it.

#include "shell/session/Sessione.h"

#include "AppNucleo.h"
#include "connections/record/Connessione.h"
#include "support/CartellaImpostazioni.h"
#include "support/Entro.h"
#include "support/CoppiaSocat.h"
#include "support/PeerLoopback.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>

namespace Nivara {
namespace {

using Test::Ascolto;
using Test::Capo;
using Test::Entro;

QCoreApplication& App()
{
    return Test::AppNucleo();
}

// A saved TCP record to a loopback port.
Connessione Rete(const QString& nome, int porta)
{
    Connessione c;
    c.Nome = nome;
    c.Tipo = QStringLiteral("TCP");
    c.Host = QStringLiteral("127.0.0.1");
    c.Numero = porta;
    return c;
}

TEST(Sessione, TheCoreAloneConnectsCarriesBytesAndTellsWhatChanged)
{
    App();
    Nivara::Test::CartellaImpostazioni cartella;
    const auto settings = cartella.Apri();
    Ascolto peer;
    Connessione c = Rete(QStringLiteral("nudo"), peer.Porta());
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

TEST(Sessione, EachLineEndConversionAcrossChunkBorders)
{
    struct Caso {
        bool lf;
        bool cr;
        std::vector<QByteArray> pezzi;
        std::vector<QByteArray> attesi;
    };
    const std::vector<Caso> casi = {
        // CR alone: a lone CR gets its LF at once; the LF that follows it, even in the next chunk, is not doubled.
        {false, true, {"a\r", "\nb"}, {"a\r\n", "b"}},
        {false, true, {"uno\rdue\r"}, {"uno\r\ndue\r\n"}},
        {false, true, {"a\r\n"}, {"a\r\n"}},
        {false, true, {"a\r", "\r", "\n", "\n"}, {"a\r\n", "\r\n", "", "\n"}},
        {false, true, {"\n", "x"}, {"\n", "x"}},
        // Both: every line end shows as one CR LF.
        {true, true, {"a\n", "b\r", "\n\n", "c\r"}, {"a\r\n", "b\r\n", "\r\n", "c\r\n"}},
        {true, true, {"\r\r\n\n"}, {"\r\n\r\n\r\n"}},
        // LF alone, as before.
        {true, false, {"a\r", "\nb", "\n"}, {"a\r", "\nb", "\r\n"}},
        {false, false, {"a\rb\n"}, {"a\rb\n"}},
    };
    for (const Caso& caso : casi) {
        bool ultimoCr = false;
        for (size_t i = 0; i < caso.pezzi.size(); ++i)
            EXPECT_EQ(Sessione::ConvertiFineRiga(caso.pezzi[i].constData(), int(caso.pezzi[i].size()), caso.lf,
                                                 caso.cr, ultimoCr),
                      caso.attesi[i])
                << "lf " << caso.lf << " cr " << caso.cr << " chunk " << i << " of "
                << caso.pezzi.front().toStdString();
    }
}

TEST(Sessione, APeerEndingLinesWithCrAloneGetsOneLinePerLineWhenAsked)
{
    App();
    Nivara::Test::CartellaImpostazioni cartella;
    const auto settings = cartella.Apri();
    Ascolto peer;
    for (const bool cr : {false, true}) {
        Connessione c = Rete(QStringLiteral("cr"), peer.Porta());
        c.Cr = cr;
        c.Salva(*settings);
        Sessione s(*settings);
        ASSERT_EQ(s.Connetti(QStringLiteral("cr")), std::nullopt);
        Capo capo = peer.Accetta();
        ASSERT_TRUE(capo.Valido());
        // The CR that ends "due" and the LF after it come in two chunks: still one line break.
        ASSERT_TRUE(capo.Manda("uno\rdue\r"));
        ASSERT_TRUE(Entro([&] { return s.McpSchermo(0).contains("due"); }));
        ASSERT_TRUE(capo.Manda("\ntre\r"));
        const QString atteso = cr ? QStringLiteral("\nuno\ndue\ntre\n") : QStringLiteral("\ndue\ntre");
        ASSERT_TRUE(Entro([&] { return s.McpSchermo(0).contains(atteso); })) << s.McpSchermo(0).toStdString();
        s.Termina();
    }
}

TEST(Sessione, ASerialPortOpenInOneSessionIsRefusedToAnother)
{
    App();
    Nivara::Test::CoppiaSocat coppia;
    if (!coppia.Problema().isEmpty())
        GTEST_SKIP() << coppia.Problema().toStdString();
    Nivara::Test::CartellaImpostazioni cartella;
    const auto settings = cartella.Apri();
    Connessione c;
    c.Nome = QStringLiteral("banco");
    c.Porta = coppia.A();
    c.Salva(*settings);
    Sessione prima(*settings);
    Sessione seconda(*settings);
    ASSERT_EQ(prima.Connetti(QStringLiteral("banco")), std::nullopt) << prima.TestoStato().toStdString();

    const QString rifiuto = QStringLiteral("non connesso: la porta \u00AB") + coppia.A()
                            + QStringLiteral("\u00BB e' gia' in uso dalla sessione %1 di NIVARA").arg(prima.Id());
    EXPECT_EQ(seconda.Connetti(QStringLiteral("banco")), rifiuto);
    EXPECT_FALSE(seconda.Connessa());
    // On the screen too, wrapped at the terminal's width.
    EXPECT_TRUE(seconda.McpSchermo(0).remove(u'\n').contains(rifiuto)) << seconda.McpSchermo(0).toStdString();

    // The first one keeps the whole conversation.
    for (int i = 0; i < 4; ++i) {
        prima.DallaTastiera("AT\r");
        EXPECT_EQ(coppia.Leggi(3), "AT\r");
        ASSERT_TRUE(coppia.Scrivi("OK" + QByteArray::number(i) + "\n"));
        ASSERT_TRUE(Entro([&] { return prima.McpSchermo(0).contains("\nOK" + QString::number(i)); }));
    }
    EXPECT_TRUE(prima.Connessa());

    // Once the first lets go, the port is free.
    prima.Termina();
    EXPECT_EQ(seconda.Connetti(QStringLiteral("banco")), std::nullopt);
    seconda.Termina();
}

// The assistant's disconnetti during an attempt ends the attempt: answering "not connected" and letting it
// connect afterwards would report the opposite of what happens.
TEST(Sessione, WhatThePeerSaysAtOnceComesAfterTheNoteThatItIsConnected)
{
    App();
    Nivara::Test::CartellaImpostazioni cartella;
    const auto settings = cartella.Apri();
    Ascolto peer;
    Rete(QStringLiteral("saluta"), peer.Porta()).Salva(*settings);
    Sessione s(*settings);
    s.Avvia(QStringLiteral("saluta"));
    Capo capo = peer.Accetta();
    ASSERT_TRUE(capo.Valido());
    ASSERT_TRUE(capo.Manda("benvenuto al banco\r\n"));
    // The greeting is read while the attempt's end still waits for this thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(Entro([&] { return s.Connessa() && s.McpSchermo(0).contains("benvenuto al banco"); }));
    const QString schermo = s.McpSchermo(0);
    const qsizetype nota = schermo.indexOf(QStringLiteral("[connesso a "));
    ASSERT_GE(nota, 0) << schermo.toStdString();
    EXPECT_LT(nota, schermo.indexOf(QStringLiteral("benvenuto al banco"))) << schermo.toStdString();
    EXPECT_EQ(s.McpLeggiUscita(0, ""), "benvenuto al banco\n");
    s.Termina();
}

// Bytes that go straight to a raw TCP socket when nothing waits never take that way over Telnet, whose
// bytes are escaped: a 0xFF the user sends reaches the peer doubled, also when it is all there is to send.
TEST(Sessione, ATelnetByteFFGoesOutDoubledWhateverWayItTakes)
{
    App();
    Nivara::Test::CartellaImpostazioni cartella;
    const auto settings = cartella.Apri();
    Ascolto peer;
    Connessione c = Rete(QStringLiteral("tn"), peer.Porta());
    c.Tipo = QStringLiteral("Telnet");
    c.Salva(*settings);
    Connessione r = Rete(QStringLiteral("raw"), peer.Porta());
    r.Salva(*settings);
    for (const auto& [nome, atteso] : {std::pair{QStringLiteral("tn"), QByteArray("\xff\xff", 2)},
                                       std::pair{QStringLiteral("raw"), QByteArray("\xff", 1)}}) {
        Sessione s(*settings);
        ASSERT_EQ(s.Connetti(nome), std::nullopt);
        Capo capo = peer.Accetta();
        ASSERT_TRUE(capo.Valido());
        // Telnet's opening offers come first; the byte after them.
        ASSERT_EQ(s.InviaByte(QByteArray("\xff\x01", 2)), std::nullopt);
        const QByteArray atteso2 = atteso + '\x01';
        const QByteArray letti = capo.LeggiFino(atteso2, std::chrono::seconds(5));
        EXPECT_TRUE(letti.endsWith(atteso2)) << nome.toStdString() << ": " << letti.toHex().toStdString();
        s.Termina();
    }
}

TEST(Sessione, DisconnectingDuringAnAttemptEndsTheAttempt)
{
    App();
    Nivara::Test::CartellaImpostazioni cartella;
    const auto settings = cartella.Apri();
    Nivara::Test::AscoltoMuto muto;
    Rete(QStringLiteral("muto"), muto.Porta()).Salva(*settings);
    Sessione s(*settings);
    std::vector<std::optional<QString>> concluso;
    QObject::connect(&s, &Sessione::Concluso, [&](const std::optional<QString>& errore) { concluso.push_back(errore); });

    s.Avvia(QStringLiteral("muto"));
    ASSERT_TRUE(s.InCorso());
    EXPECT_EQ(s.McpDisconnetti(), "ok, tentativo di connessione annullato");
    EXPECT_FALSE(s.InCorso());
    EXPECT_FALSE(s.Connessa());
    ASSERT_EQ(concluso.size(), 1u);
    EXPECT_EQ(concluso[0], std::optional<QString>(QStringLiteral("connessione annullata")));
    EXPECT_EQ(s.McpDisconnetti(), "ok, non era connessa");
    s.Termina();
}

} // namespace
} // namespace Nivara
