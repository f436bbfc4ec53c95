// Opening and closing connections, and the bytes both ways, against real loopback peers.

#include "SessioneProva.h"

#include "support/PeerLoopback.h"

#include "connections/window/FinestraConnessioni.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace Nivara {
namespace {

using Test::Ascolto;
using Test::Capo;
using Test::SessioneProva;

QByteArray Arrivati(const Capo& capo, qsizetype quanti)
{
    return capo.Leggi(quanti);
}
using FUI::FLogLevel;

QAbstractButton* PulsanteConnetti(SessioneTerminale& s)
{
    for (auto* b : s.BarraComandi()->findChildren<QPushButton*>())
        if (b->text() == "Connetti" || b->text() == "Disconnetti")
            return b;
    return nullptr;
}

QComboBox* Elenco(SessioneTerminale& s)
{
    return s.BarraComandi()->findChild<QComboBox*>();
}

void Scrivi(SessioneTerminale& s, const QString& testo)
{
    QTest::keyClicks(s.Vista(), testo);
}

void Invio(SessioneTerminale& s)
{
    QTest::keyClick(s.Vista(), Qt::Key_Return);
}

TEST(SessioneLf, EveryLfNotAfterACrGetsOneAcrossChunks)
{
    struct Caso {
        std::vector<QByteArray> pezzi;
        std::vector<QByteArray> attesi;
    };
    const std::vector<Caso> casi = {
        {{"a\n", "\nb"}, {"a\r\n", "\r\nb"}},
        {{"a\r", "\nb"}, {"a\r", "\nb"}},
        {{"\n"}, {"\r\n"}},
        {{"\r\n\n\r\r\n"}, {"\r\n\r\n\r\r\n"}},
        {{"x\r", "\r", "\n", "\n"}, {"x\r", "\r", "\n", "\r\n"}},
        {{"senza fine riga"}, {"senza fine riga"}},
    };
    for (const Caso& caso : casi) {
        bool ultimoCr = false;
        for (size_t i = 0; i < caso.pezzi.size(); ++i)
            EXPECT_EQ(SessioneTerminale::ConvertiLf(caso.pezzi[i].constData(), int(caso.pezzi[i].size()), ultimoCr),
                      caso.attesi[i])
                << "chunk " << i << " of " << caso.pezzi.front().toStdString();
    }
}

TEST_F(SessioneProva, BuiltNotConnectedWithWelcomeAndTheWantedConnectionSelected)
{
    Rete("alfa", 1);
    Rete("Banco", 2);
    settings->Change("terminale.carattere", 50);
    SessioneTerminale& s = Nuova(QStringLiteral("banco"));
    EXPECT_EQ(s.TestoStato(), Prefisso() + "non connesso");
    EXPECT_TRUE(Schermo().contains(QStringLiteral("NIVARA 0.2.0  terminale %1  seriale \u00b7 TCP").arg(s.Id())));
    EXPECT_TRUE(Schermo().contains("F2 connessioni"));
    EXPECT_EQ(Elenco(s)->currentText(), "Banco");
    EXPECT_TRUE(Elenco(s)->isEnabled());
    EXPECT_EQ(PulsanteConnetti(s)->text(), "Connetti");
    EXPECT_EQ(s.Vista()->Corpo(), 32.0);
    EXPECT_EQ(s.TitoloAutomatico(), QStringLiteral("Terminale %1").arg(s.Id()));

    // Exactly one of "Stacca" and "Riaggancia" is offered; both ask the window to move the session.
    QSignalSpy sposta(&s, &SessioneTerminale::StaccaORiaggancia);
    auto pulsante = [&](const char* nome) {
        for (auto* b : s.BarraComandi()->findChildren<QPushButton*>())
            if (b->accessibleName() == nome)
                return b;
        return static_cast<QPushButton*>(nullptr);
    };
    ASSERT_NE(pulsante("Stacca"), nullptr);
    ASSERT_NE(pulsante("Riaggancia"), nullptr);
    for (const bool staccata : {true, false}) {
        s.ImpostaStaccata(staccata);
        EXPECT_EQ(pulsante("Stacca")->isHidden(), staccata);
        EXPECT_EQ(pulsante("Riaggancia")->isHidden(), !staccata);
        (staccata ? pulsante("Riaggancia") : pulsante("Stacca"))->click();
    }
    EXPECT_EQ(sposta.count(), 2);

    // Without a wanted name the last one used is selected; numbers are never reused.
    settings->Change("terminale.ultima", "alfa");
    SessioneTerminale altra(*settings);
    EXPECT_EQ(altra.ConnessioneScelta(), "alfa");
    EXPECT_GT(altra.Id(), s.Id());
}

TEST_F(SessioneProva, TcpSessionCarriesBytesBothWaysAndClosesOnRequest)
{
    Ascolto peer;
    Rete("banco", peer.Porta(), "CR");
    SessioneTerminale& s = Nuova();
    QSignalSpy cambiata(&s, &SessioneTerminale::Cambiata);
    const QString via = QStringLiteral("TCP 127.0.0.1:%1").arg(peer.Porta());

    ASSERT_EQ(s.Connetti("banco"), std::nullopt);
    Capo capo = peer.Accetta();
    ASSERT_TRUE(capo.Valido());
    EXPECT_EQ(s.TestoStato(), Prefisso() + "connesso: banco \u00b7 " + via);
    EXPECT_TRUE(Schermo().contains("[connesso a " + via + "]"));
    EXPECT_EQ(PulsanteConnetti(s)->text(), "Disconnetti");
    EXPECT_FALSE(Elenco(s)->isEnabled());
    EXPECT_EQ(cambiata.count(), 1);
    EXPECT_EQ(s.TitoloAutomatico(), "banco");
    EXPECT_EQ(settings->GetString("terminale.ultima", ""), "banco");
    EXPECT_TRUE(Log(FLogLevel::Info).contains(Prefisso() + "apro \u00abbanco\u00bb: " + via));
    EXPECT_TRUE(Log(FLogLevel::Info).contains(Prefisso() + "connesso: \u00abbanco\u00bb " + via));

    ASSERT_TRUE(capo.Manda("pronto> "));
    EXPECT_TRUE(SulloSchermo("pronto>"));
    Scrivi(s, "ls");
    Invio(s);
    EXPECT_EQ(Arrivati(capo, 3), "ls\r");

    // F5 / the connect button closes it.
    PulsanteConnetti(s)->click();
    EXPECT_FALSE(s.Connessa());
    EXPECT_EQ(s.TestoStato(), Prefisso() + "disconnesso");
    EXPECT_TRUE(Schermo().contains("[disconnesso]"));
    EXPECT_EQ(PulsanteConnetti(s)->text(), "Connetti");
    EXPECT_TRUE(Elenco(s)->isEnabled());
    EXPECT_EQ(cambiata.count(), 2);
    EXPECT_TRUE(Log(FLogLevel::Info).contains(Prefisso() + "chiusa \u00abbanco\u00bb: disconnesso"));
    EXPECT_EQ(capo.Leggi(1), QByteArray()); // the peer sees the end
}

TEST_F(SessioneProva, EnterIsTranslatedOnRawTcpAndLeftAloneOnTelnet)
{
    struct Caso {
        const char* tipo;
        const char* invio;
        QByteArray attesi; // what "ab" and Enter become on the wire
    };
    const std::vector<Caso> casi = {
        {"TCP", "CR", "ab\r"},
        {"TCP", "LF", "ab\n"},
        {"TCP", "CR+LF", "ab\r\n"},
        // Telnet sends the key bytes unchanged; the protocol itself writes a lone CR as CR NUL.
        {"Telnet", "CR+LF", "ab\r\0"},
    };
    Ascolto peer;
    SessioneTerminale& s = Nuova();
    for (const Caso& caso : casi) {
        SCOPED_TRACE(std::string(caso.tipo) + " " + caso.invio);
        const QString nome = QString::fromLatin1(caso.tipo) + caso.invio;
        Rete(nome, peer.Porta(), caso.invio, false, false, caso.tipo);
        ASSERT_EQ(s.Connetti(nome), std::nullopt); // closes the former connection first
        Capo capo = peer.Accetta();
        ASSERT_TRUE(capo.Valido());
        Scrivi(s, "ab");
        Invio(s);
        const QByteArray arrivati = capo.LeggiFino(caso.attesi);
        EXPECT_TRUE(arrivati.endsWith(caso.attesi)) << arrivati.toHex().toStdString();
        EXPECT_FALSE(arrivati.contains("\r\n") && QByteArray(caso.tipo) == "Telnet");
    }
    // An LF byte stays LF whatever the Enter setting.
    Rete("lf", peer.Porta(), "CR+LF");
    ASSERT_EQ(s.Connetti("lf"), std::nullopt);
    Capo capo = peer.Accetta();
    EXPECT_EQ(s.McpInvia("x\ny", true), "ok, mandati 4 byte");
    EXPECT_EQ(Arrivati(capo, 5), "x\ny\r\n");
}

TEST_F(SessioneProva, LocalEchoShowsOneLineBreakAndLfBecomesCrLfOnScreen)
{
    Ascolto peer;
    SessioneTerminale& s = Nuova();
    Rete("eco", peer.Porta(), "CR+LF", true, false);
    ASSERT_EQ(s.Connetti("eco"), std::nullopt);
    Capo capo = peer.Accetta();
    s.Pulisci();
    Scrivi(s, "ab");
    Invio(s);
    EXPECT_EQ(Arrivati(capo, 4), "ab\r\n");
    EXPECT_EQ(Riga(0), "ab");
    EXPECT_TRUE(Schermo().endsWith(QStringLiteral("; cursore riga 2, colonna 1; %1x%2]")
                                       .arg(s.Terminale().Colonne())
                                       .arg(s.Terminale().Righe())));

    // Chunks (a, LF) then (LF, b): with "lf" b starts its own line at the left edge.
    for (const bool lf : {true, false}) {
        SCOPED_TRACE(lf ? "lf" : "no lf");
        const QString nome = lf ? "con-lf" : "senza-lf";
        Rete(nome, peer.Porta(), "CR", false, lf);
        ASSERT_EQ(s.Connetti(nome), std::nullopt);
        Capo altro = peer.Accetta();
        s.Pulisci();
        ASSERT_TRUE(altro.Manda("a\n"));
        ASSERT_TRUE(Entro([&] { return Riga(0) == "a"; }));
        ASSERT_TRUE(altro.Manda("\nb"));
        ASSERT_TRUE(Entro([&] { return Riga(2).endsWith("b"); })) << Schermo().toStdString();
        EXPECT_EQ(Riga(2), lf ? "b" : " b");
        EXPECT_EQ(Riga(1), "");
        // Typed bytes are not echoed without "eco".
        Scrivi(s, "q");
        EXPECT_EQ(Arrivati(altro, 1), "q");
        EXPECT_FALSE(Schermo().contains("q\n"));
    }
}

// The model's answers (cursor and device reports) leave from the reading thread as the model wrote them:
// they are no typing, so no Enter translation, no local echo, no hex entry, and no wait for the UI thread,
// which runs no events while the peer reads here. Typed keys still take the user's path.
TEST_F(SessioneProva, TheModelsAnswersGoStraightToTheConnectionAsWritten)
{
    Ascolto peer;
    SessioneTerminale& s = Nuova();
    s.Terminale().Ricevi("\x1b[6n"); // not connected: an answer goes nowhere
    Rete("eco", peer.Porta(), "CR+LF", true, false);
    ASSERT_EQ(s.Connetti("eco"), std::nullopt);
    Capo capo = peer.Accetta();
    s.Pulisci();
    QCoreApplication::processEvents();
    const QByteArray risposte = QByteArray("\x1b[5;10R") + "\x1b[?62;22c";

    ASSERT_TRUE(capo.Manda("\x1b[5;10H\x1b[6n\x1b[c"));
    EXPECT_EQ(capo.Leggi(risposte.size()), risposte);
    ASSERT_TRUE(Entro([&] { return Schermo().contains("cursore riga 5, colonna 10;"); })) << Schermo().toStdString();
    EXPECT_EQ(capo.Leggi(1, std::chrono::milliseconds(200)), QByteArray()); // once, not again through the UI thread
    const QString schermo = Schermo();
    EXPECT_FALSE(schermo.contains("62;22")) << schermo.toStdString();
    EXPECT_FALSE(schermo.contains("TX"));
    EXPECT_TRUE(schermo.contains("cursore riga 5, colonna 10;")) << "nothing echoed moved the cursor";

    // Typed, the same bytes are translated and echoed as before.
    Scrivi(s, "k");
    Invio(s);
    EXPECT_EQ(Arrivati(capo, 3), "k\r\n");
    EXPECT_TRUE(SulloSchermo("k"));

    // In the hex view received bytes are dumped, not read by the model: nothing to answer.
    s.ImpostaEsadecimale(true);
    ASSERT_TRUE(capo.Manda("\x1b[6n"));
    EXPECT_TRUE(SulloSchermo("1B 5B 36 6E")) << Schermo().toStdString();
    EXPECT_EQ(capo.Leggi(1, std::chrono::milliseconds(200)), QByteArray());
}

TEST_F(SessioneProva, HexModeDumpsReceivedAndSentBytes)
{
    Ascolto peer;
    SessioneTerminale& s = Nuova();
    Rete("hex", peer.Porta(), "CR+LF");
    ASSERT_EQ(s.Connetti("hex"), std::nullopt);
    Capo capo = peer.Accetta();
    QSignalSpy cambiata(&s, &SessioneTerminale::Cambiata);

    s.ImpostaEsadecimale(true);
    EXPECT_TRUE(s.Esadecimale());
    EXPECT_EQ(cambiata.count(), 1);
    EXPECT_EQ(Schermo().count("[vista esadecimale]"), 1);
    s.ImpostaEsadecimale(true); // the same value: nothing
    EXPECT_EQ(cambiata.count(), 1);
    EXPECT_EQ(Schermo().count("[vista esadecimale]"), 1);

    ASSERT_TRUE(capo.Manda("AB\n"));
    EXPECT_TRUE(SulloSchermo("41 42 0A")) << Schermo().toStdString();
    EXPECT_TRUE(Schermo().contains("RX"));
    EXPECT_FALSE(Schermo().contains("\nAB\n"));
    Scrivi(s, "z");
    Invio(s);
    EXPECT_EQ(Arrivati(capo, 3), "z\r\n");
    EXPECT_TRUE(SulloSchermo("0D 0A")); // the translated bytes are what is shown
    EXPECT_TRUE(Schermo().contains("TX"));
    EXPECT_TRUE(Schermo().contains("7A"));
    // What the assistant reads is the text itself, not the dump.
    EXPECT_EQ(s.McpLeggiUscita(0, ""), "AB\n");

    s.ImpostaEsadecimale(false);
    EXPECT_TRUE(Schermo().contains("[vista testo]"));
    EXPECT_EQ(cambiata.count(), 2);
    ASSERT_TRUE(capo.Manda("chiaro"));
    EXPECT_TRUE(SulloSchermo("chiaro"));
}

TEST_F(SessioneProva, PeerCloseGivesNoticeStatusAndSpokenLossThenReconnectMakesANewConnection)
{
    auto voce = std::make_shared<Nivara::Test::VoceFinta>();
    SessioneTerminale::ImpostaVoce(voce);
    Ascolto peer;
    SessioneTerminale& s = Nuova();
    Rete("banco", peer.Porta());
    ASSERT_EQ(s.Connetti("banco"), std::nullopt);
    Capo capo = peer.Accetta();
    EXPECT_EQ(voce->Detti(), QStringList{"connesso a banco"});

    capo.Chiudi();
    ASSERT_TRUE(Entro([&] { return !s.Connessa(); }));
    EXPECT_EQ(s.TestoStato(), Prefisso() + "connessione chiusa dal server");
    EXPECT_EQ(Schermo().count("[connessione chiusa dal server]"), 1);
    EXPECT_TRUE(Log(FLogLevel::Warning).contains(Prefisso() + "\u00abbanco\u00bb: connessione chiusa dal server"));
    EXPECT_TRUE(Log(FLogLevel::Info).contains(Prefisso() + "chiusa \u00abbanco\u00bb: connessione chiusa dal server"));
    EXPECT_EQ(voce->Detti(), (QStringList{"connesso a banco", "connessione banco persa"}));

    // Keys typed after the loss are dropped without a word.
    Scrivi(s, "perso");
    EXPECT_EQ(s.McpInvia("perso", true), QStringLiteral("sessione %1 non connessa").arg(s.Id()));

    // Connecting again opens a new connection to the peer.
    ASSERT_EQ(s.Connetti("banco"), std::nullopt);
    Capo nuovo = peer.Accetta();
    ASSERT_TRUE(nuovo.Valido());
    ASSERT_TRUE(nuovo.Manda("di nuovo qui"));
    EXPECT_TRUE(SulloSchermo("di nuovo qui"));
    EXPECT_EQ(s.McpInvia("ancora", false), "ok, mandati 6 byte");
    EXPECT_EQ(Arrivati(nuovo, 6), "ancora");

    // Closed by the assistant: nothing is spoken.
    EXPECT_EQ(s.McpDisconnetti(), "ok");
    EXPECT_EQ(s.TestoStato(), Prefisso() + "disconnesso da Claude");
    EXPECT_EQ(voce->Detti().size(), 3);
    EXPECT_EQ(voce->Detti().back(), "connesso a banco");
}

TEST_F(SessioneProva, ALateLossFromAnOldConnectionLeavesTheNewOneAlone)
{
    Ascolto primo;
    Ascolto secondo;
    SessioneTerminale& s = Nuova();
    Rete("uno", primo.Porta());
    Rete("due", secondo.Porta());
    ASSERT_EQ(s.Connetti("uno"), std::nullopt);
    Capo capoUno = primo.Accetta();

    // The first peer goes away; its reading thread reports the loss and ends, but the UI thread has
    // not handled the report yet when the user connects elsewhere (waited for first: one not yet started
    // would pass for one that has ended).
    ASSERT_TRUE(Nivara::Test::Infine([] { return Nivara::Test::ThreadChiamato("NIVARA rete"); }));
    capoUno.Chiudi();
    ASSERT_TRUE(Nivara::Test::Infine([] { return !Nivara::Test::ThreadChiamato("NIVARA rete"); }));
    ASSERT_EQ(s.Connetti("due"), std::nullopt);
    Capo capoDue = secondo.Accetta();
    ASSERT_TRUE(capoDue.Valido());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    EXPECT_TRUE(s.Connessa());
    ASSERT_TRUE(s.ConnessioneA().has_value());
    EXPECT_EQ(s.ConnessioneA()->Nome, "due");
    EXPECT_TRUE(s.TestoStato().startsWith(Prefisso() + "connesso: due"));
    EXPECT_FALSE(TuttoIlLog().join('\n').contains("connessione chiusa dal server"));
    ASSERT_TRUE(capoDue.Manda("sempre qui"));
    EXPECT_TRUE(SulloSchermo("sempre qui"));
}

TEST_F(SessioneProva, ConnettiLooksTheNameUpBeforeClosingAndClosesTheOldOneFirst)
{
    Ascolto primo;
    Ascolto secondo;
    Rete("uno", primo.Porta());
    Rete("due", secondo.Porta());
    SessioneTerminale& s = Nuova();
    ASSERT_EQ(s.Connetti("uno"), std::nullopt);
    Capo capoUno = primo.Accetta();

    const QString ignota = QStringLiteral("connessione \u00abnessuna\u00bb non trovata");
    EXPECT_EQ(s.Connetti("nessuna"), ignota);
    EXPECT_TRUE(s.Connessa());
    EXPECT_EQ(s.TestoStato(), Prefisso() + ignota);
    EXPECT_TRUE(Schermo().contains("[" + ignota + "]"));

    ASSERT_EQ(s.Connetti("DUE"), std::nullopt); // names are matched ignoring case
    Capo capoDue = secondo.Accetta();
    EXPECT_EQ(Elenco(s)->currentText(), "due");
    const QStringList info = Log(FLogLevel::Info);
    const auto chiusa = info.indexOf(Prefisso() + "chiusa \u00abuno\u00bb: disconnesso");
    const auto apro = info.indexOf(QRegularExpression(QRegularExpression::escape(Prefisso() + "apro \u00abDUE\u00bb: ") + ".*"));
    ASSERT_GE(chiusa, 0);
    EXPECT_GT(apro, chiusa);
    EXPECT_EQ(capoUno.Leggi(1), QByteArray());
}

TEST_F(SessioneProva, FailuresToOpenAreShownReturnedAndLogged)
{
    int libera = 0;
    {
        Ascolto chiuso;
        libera = chiuso.Porta(); // nothing listens there once it is gone
    }
    SessioneTerminale& s = Nuova();
    settings->Change("terminale.ultima", "prima");
    struct Caso {
        Connessione record;
        QString inizio;   // of the message
        QString stato;    // after the prefix
        QString erroreLog;
    };
    Connessione rifiutata = Rete("rifiutata", libera);
    Connessione senzaHost = Rete("senza host", 23);
    senzaHost.Host.clear();
    Connessione portaZero = Rete("porta zero", 0);
    const std::vector<Caso> casi = {
        {rifiutata, "non connesso: ", "non connesso", "\u00abrifiutata\u00bb non connesso: "},
        {senzaHost, "manca l'host", "manca l'host", "\u00absenza host\u00bb: manca l'host"},
        {portaZero, "porta non valida", "porta non valida", "\u00abporta zero\u00bb: porta non valida"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.record.Nome.toStdString());
        const std::optional<QString> errore = s.Apri(caso.record);
        ASSERT_TRUE(errore.has_value());
        EXPECT_TRUE(errore->startsWith(caso.inizio)) << errore->toStdString();
        EXPECT_FALSE(s.Connessa());
        EXPECT_EQ(s.TestoStato(), Prefisso() + caso.stato);
        EXPECT_TRUE(Schermo().contains("[" + *errore + "]"));
        EXPECT_TRUE(Log(FLogLevel::Error).contains(Prefisso() + caso.erroreLog + errore->mid(caso.inizio.size())))
            << Log(FLogLevel::Error).join('\n').toStdString();
        EXPECT_EQ(PulsanteConnetti(s)->text(), "Connetti");
    }
    EXPECT_EQ(settings->GetString("terminale.ultima", ""), "prima");

    // A record without a name (straight from the connections window) opens, and is not remembered.
    Ascolto peer;
    Connessione anonima = Rete("x", peer.Porta());
    anonima.Nome.clear();
    ASSERT_EQ(s.Apri(anonima), std::nullopt);
    EXPECT_TRUE(peer.Accetta().Valido());
    EXPECT_EQ(settings->GetString("terminale.ultima", ""), "prima");
}

TEST_F(SessioneProva, TerminaClosesWithTerminaleChiusoAndStopsFollowingTheList)
{
    auto voce = std::make_shared<Nivara::Test::VoceFinta>();
    SessioneTerminale::ImpostaVoce(voce);
    Ascolto peer;
    Rete("banco", peer.Porta());
    SessioneTerminale& s = Nuova();
    SessioneTerminale viva(*settings);
    ASSERT_EQ(s.Connetti("banco"), std::nullopt);
    Capo capo = peer.Accetta();

    s.Termina();
    EXPECT_FALSE(s.Connessa());
    EXPECT_EQ(s.TestoStato(), Prefisso() + "terminale chiuso");
    EXPECT_TRUE(Log(FLogLevel::Info).contains(Prefisso() + "chiusa \u00abbanco\u00bb: terminale chiuso"));
    EXPECT_EQ(voce->Detti(), QStringList{"connesso a banco"});
    EXPECT_EQ(capo.Leggi(1), QByteArray());

    Rete("nuova", 1);
    SessioneTerminale::AnnunciaConnessioniCambiate();
    EXPECT_EQ(Elenco(s)->count(), 1);
    EXPECT_EQ(viva.ConnessioneScelta(), "banco"); // reloaded, selection kept
    EXPECT_EQ(Elenco(viva)->count(), 2);
}

TEST_F(SessioneProva, TheConnectionsWindowOpensTheRecordItGives)
{
    Ascolto peer;
    Rete("banco", peer.Porta());
    SessioneTerminale& s = Nuova();
    int annunci = 0;
    const int seguito = SessioneTerminale::SeguiConnessioniCambiate([&] { ++annunci; });

    s.ApriConnessioni();
    FinestraConnessioni* f = nullptr;
    ASSERT_TRUE(Entro([&] {
        f = finestra->findChild<FinestraConnessioni*>();
        return f && f->isVisible();
    }));
    EXPECT_FALSE(s.Connessa()); // it returned at once
    QTest::mouseClick(f->findChild<QPushButton*>("connetti"), Qt::LeftButton);
    ASSERT_TRUE(Entro([&] { return s.Connessa(); }));
    EXPECT_EQ(s.ConnessioneA()->Nome, "banco");
    EXPECT_EQ(annunci, 1);
    EXPECT_TRUE(peer.Accetta().Valido());
    SessioneTerminale::LasciaConnessioniCambiate(seguito);
}

} // namespace
} // namespace Nivara
