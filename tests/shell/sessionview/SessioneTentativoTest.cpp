// A connection attempt runs off the UI thread: the window keeps working while a far end stays silent, the
// status line counts the seconds, the connect button ends the attempt, and a session closed meanwhile
// leaves nothing behind.

#include "SessioneProva.h"

#include "support/PeerLoopback.h"
#include "support/RisolutoreFermo.h"

#include "fonda/os/FPresaTcp.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>


namespace Nivara {
namespace {

using Test::Ascolto;
using Test::AscoltoMuto;
using Test::Capo;
using Test::PortaChiusa;
using Test::RisolutoreFermo;
using Test::Quiete;
using Test::Risorse;
using Test::SessioneProva;
using Test::ThreadChiamato;
using Test::TornaA;

QAbstractButton* Pulsante(SessioneTerminale& s)
{
    for (auto* b : s.BarraComandi()->findChildren<QPushButton*>())
        if (b->text() == "Connetti" || b->text() == "Disconnetti" || b->text() == "Annulla")
            return b;
    return nullptr;
}

void Premi(SessioneTerminale& s)
{
    QTest::mouseClick(Pulsante(s), Qt::LeftButton);
}

// Both ways an attempt can hang (a silent far end, a name that does not resolve): the UI thread keeps
// turning, the status counts seconds, and Annulla ends the attempt at once with nothing left running.
TEST_F(SessioneProva, AHangingAttemptLeavesTheWindowWorkingCountsItsSecondsAndAnnullaEndsIt)
{
    AscoltoMuto muto;
    Rete("muto", muto.Porta());
    Connessione lento = Rete("lento", 7);
    lento.Host = QStringLiteral("nivara-lento.invalid");
    lento.Salva(*settings);
    SessioneTerminale& s = Nuova();
    for (const QString& nome : {QStringLiteral("muto"), QStringLiteral("lento")}) {
        SCOPED_TRACE(nome.toStdString());
        std::optional<RisolutoreFermo> fermo;
        if (nome == "lento")
            fermo.emplace();
        const Risorse prima = Quiete();
        s.RiempiConnessioni(nome);
        ASSERT_EQ(s.ConnessioneScelta(), nome);

        Premi(s); // returns at once
        EXPECT_EQ(Pulsante(s)->text(), "Annulla");
        EXPECT_FALSE(s.BarraComandi()->findChild<QComboBox*>()->isEnabled());
        EXPECT_EQ(s.TestoStato(), Prefisso() + "connessione a \u00ab" + nome + "\u00bb in corso (0 s)");
        EXPECT_FALSE(s.Connessa());

        int battiti = 0;
        QTimer orologio;
        QObject::connect(&orologio, &QTimer::timeout, [&] { ++battiti; });
        orologio.start(10);
        ASSERT_TRUE(Entro([&] { return s.TestoStato().endsWith("in corso (1 s)"); })) << s.TestoStato().toStdString();
        EXPECT_GT(battiti, 5) << "the UI thread went on with its events";
        if (fermo) {
            EXPECT_EQ(fermo->Fermi(), 1);
        }

        Premi(s); // Annulla
        EXPECT_EQ(Pulsante(s)->text(), "Connetti");
        EXPECT_TRUE(s.BarraComandi()->findChild<QComboBox*>()->isEnabled());
        EXPECT_EQ(s.TestoStato(), Prefisso() + "connessione annullata");
        EXPECT_TRUE(Schermo().contains("[connessione annullata]"));
        EXPECT_FALSE(s.Connessa());
        EXPECT_FALSE(ThreadChiamato("NIVARA apertura")) << "ended with the click";
        // The seconds stop with the attempt.
        QTest::qWait(1100);
        EXPECT_EQ(s.TestoStato(), Prefisso() + "connessione annullata");
        // A hung resolver keeps its own thread until it answers; it holds nothing of the session.
        if (fermo)
            fermo->Libera();
        EXPECT_TRUE(TornaA(prima));
    }
}

// The tab closed (Termina, then the widget goes) or the window destroyed with the session in it, while the
// attempt waits: no crash, no thread left, and the attempt's late report reaches nothing.
TEST_F(SessioneProva, ClosingTheSessionDuringAnAttemptLeavesNothingRunning)
{
    AscoltoMuto muto;
    Rete("muto", muto.Porta());
    for (const bool termina : {true, false}) {
        SCOPED_TRACE(termina ? "tab closed" : "window destroyed");
        const Risorse prima = Quiete();
        SessioneTerminale& s = Nuova(QStringLiteral("muto"));
        Premi(s);
        ASSERT_TRUE(Entro([&] { return ThreadChiamato("NIVARA apertura"); }));
        if (termina)
            s.Termina();
        finestra.reset();
        sessione = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        EXPECT_FALSE(ThreadChiamato("NIVARA apertura"));
        EXPECT_TRUE(TornaA(prima));
    }
}

// A bridge's two sides open off the UI thread too: a bridge opens and carries traffic; opened again from its
// closed tab with B silent, the window keeps working, the status counts the seconds and Annulla ends it at
// once; a tab closed during the attempt leaves nothing running.
TEST_F(SessioneProva, ABridgesAttemptLeavesTheWindowWorkingAndAnnullaEndsIt)
{
    Ascolto pa;
    Ascolto pb;
    AscoltoMuto muto;
    Rete("a", pa.Porta());
    Rete("b", pb.Porta());
    SessioneTerminale& s = Nuova();
    s.AvviaPonte("a", "b");
    Capo ca = pa.Accetta();
    Capo cb = pb.Accetta();
    ASSERT_TRUE(ca.Valido() && cb.Valido());
    ASSERT_TRUE(Entro([&] { return s.Connessa(); })) << s.TestoStato().toStdString();
    ASSERT_TRUE(ca.Manda("ciao"));
    EXPECT_EQ(cb.Leggi(4), QByteArray("ciao"));
    cb.Chiudi();
    ASSERT_TRUE(Entro([&] { return !s.Connessa(); }));
    ASSERT_TRUE(s.PonteChiuso());

    // The columns' formatting thread rests for two seconds after the last traffic, then ends: counted
    // without it, so that its end is not taken for something the attempt below left behind.
    ASSERT_TRUE(Nivara::Test::Infine([] { return !ThreadChiamato("NIVARA ponte"); }, std::chrono::seconds(10)));
    const Risorse prima = Quiete();
    Rete("b", muto.Porta());
    Premi(s); // the closed bridge again; returns at once
    EXPECT_EQ(Pulsante(s)->text(), "Annulla");
    EXPECT_EQ(s.TestoStato(), Prefisso() + "connessione a \u00aba \u21c4 b\u00bb in corso (0 s)");
    int battiti = 0;
    QTimer orologio;
    QObject::connect(&orologio, &QTimer::timeout, [&] { ++battiti; });
    orologio.start(10);
    ASSERT_TRUE(Entro([&] { return s.TestoStato().endsWith("in corso (1 s)"); })) << s.TestoStato().toStdString();
    EXPECT_GT(battiti, 5) << "the UI thread went on with its events";
    Premi(s); // Annulla
    EXPECT_EQ(Pulsante(s)->text(), "Connetti");
    EXPECT_EQ(s.TestoStato(), Prefisso() + "connessione annullata");
    EXPECT_FALSE(s.Connessa());
    EXPECT_FALSE(ThreadChiamato("NIVARA apertura")) << "ended with the click";
    EXPECT_TRUE(s.PonteChiuso());

    EXPECT_TRUE(TornaA(prima));

    Premi(s);
    ASSERT_TRUE(Entro([&] { return ThreadChiamato("NIVARA apertura"); }));
    s.Termina();
    finestra.reset();
    sessione = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ThreadChiamato("NIVARA apertura"));
}

// Through the button, a reachable peer connects and a refused one reports, both as a waited Connetti does.
TEST_F(SessioneProva, TheButtonConnectsAndReportsARefusalAsBefore)
{
    Ascolto peer;
    Rete("banco", peer.Porta());
    Rete("chiusa", PortaChiusa());
    SessioneTerminale& s = Nuova(QStringLiteral("banco"));
    QSignalSpy concluso(&s.Nucleo(), &Sessione::Concluso);
    const QString via = QStringLiteral("TCP 127.0.0.1:%1").arg(peer.Porta());

    Premi(s);
    Capo capo = peer.Accetta();
    ASSERT_TRUE(capo.Valido());
    ASSERT_TRUE(Entro([&] { return s.Connessa(); }));
    EXPECT_EQ(s.TestoStato(), Prefisso() + "connesso: banco \u00b7 " + via);
    EXPECT_TRUE(Schermo().contains("[connesso a " + via + "]"));
    EXPECT_EQ(Pulsante(s)->text(), "Disconnetti");
    ASSERT_EQ(concluso.count(), 1);
    EXPECT_FALSE(concluso.at(0).at(0).value<std::optional<QString>>().has_value());
    ASSERT_TRUE(capo.Manda("pronto> "));
    EXPECT_TRUE(SulloSchermo("pronto>"));
    Premi(s);
    EXPECT_FALSE(s.Connessa());

    s.RiempiConnessioni(QStringLiteral("chiusa"));
    Premi(s);
    ASSERT_TRUE(Entro([&] { return Pulsante(s)->text() == "Connetti"; }));
    const QString rifiutata = "non connesso: " + FONDA::FPresaTcp::Messaggio(ECONNREFUSED);
    EXPECT_EQ(s.TestoStato(), Prefisso() + "non connesso");
    EXPECT_TRUE(Schermo().contains("[" + rifiutata + "]"));
    EXPECT_TRUE(Log(FUI::FLogLevel::Error).contains(Prefisso() + "\u00abchiusa\u00bb " + rifiutata));
    ASSERT_EQ(concluso.count(), 2);
    EXPECT_EQ(concluso.at(1).at(0).value<std::optional<QString>>(), std::optional<QString>(rifiutata));
    EXPECT_FALSE(s.Connessa());
}

// The assistant's connect: started at once, answered with the texts of a waited McpConnetti once the attempt
// is over, also when the user ends it or the session goes first.
TEST_F(SessioneProva, TheAssistantsConnectIsAnsweredOnceTheAttemptIsOver)
{
    Ascolto peer;
    AscoltoMuto muto;
    Rete("banco", peer.Porta());
    Rete("chiusa", PortaChiusa());
    Rete("muto", muto.Porta());
    enum class Fine { DaSola, Annulla, Chiusa };
    struct Caso {
        QString nome;
        Fine fine;
        QString risposta; // %1: the session's number
    };
    const QString rifiutata = "non connesso: " + FONDA::FPresaTcp::Messaggio(ECONNREFUSED);
    for (const Caso& caso :
         {Caso{"banco", Fine::DaSola,
               "ok, sessione %1 connessa a \u00abbanco\u00bb (TCP 127.0.0.1:" + QString::number(peer.Porta()) + ")"},
          Caso{"chiusa", Fine::DaSola, rifiutata}, Caso{"nessuna", Fine::DaSola, "connessione \u00abnessuna\u00bb non trovata"},
          Caso{"muto", Fine::Annulla, "connessione annullata"},
          Caso{"muto", Fine::Chiusa, "non connesso: terminale chiuso"}}) {
        SCOPED_TRACE(caso.nome.toStdString());
        SessioneTerminale& s = Nuova();
        const QString atteso = caso.risposta.contains("%1") ? caso.risposta.arg(s.Id()) : caso.risposta;
        const std::shared_ptr<RispostaAttesa> risposta = s.McpAvviaConnetti(caso.nome);
        if (caso.fine == Fine::Annulla) {
            EXPECT_EQ(risposta->Attendi(std::chrono::milliseconds(0)), std::nullopt) << "the attempt still runs";
            EXPECT_EQ(Pulsante(s)->text(), "Annulla") << s.TestoStato().toStdString();
            Premi(s);
        } else if (caso.fine == Fine::Chiusa) {
            EXPECT_EQ(risposta->Attendi(std::chrono::milliseconds(0)), std::nullopt);
            finestra.reset(); // the window goes with the session (a closed tab ends it as Annulla does)
            sessione = nullptr;
        }
        ASSERT_TRUE(Entro([&] { return risposta->Attendi(std::chrono::milliseconds(0)).has_value(); }));
        EXPECT_EQ(*risposta->Attendi(std::chrono::milliseconds(0)), atteso);
    }
}

} // namespace
} // namespace Nivara
