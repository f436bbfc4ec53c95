// The main window as the assistant's tools see it: its server and menu item, its operations, and
// session handles that outlive the session they were taken for.
#include "FinestraProva.h"

#include "assistant/tools/McpServer.h"
#include "fui/kit/FAva.h"
#include "shell/macros/Macro.h"
#include "shell/windows/FinestraMcp.h"
#include "shell/windows/FinestraTerminale.h"
#include "terminal/model/FTerminale.h"

#include "fonda/os/FPresaTcp.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

namespace Nivara::Test {
namespace {

QAction* VoceFile(FinestraPrincipale& f, const QString& testo)
{
    for (QAction* menu : f.BarraMenu()->actions())
        if (menu->text() == FUI::FAva::Mnemonic("_File"))
            for (QAction* voce : menu->menu()->actions())
                if (voce->text() == FUI::FAva::Mnemonic(testo))
                    return voce;
    return nullptr;
}

TEST_F(FinestraProva, TheMcpItemStartsAndStopsTheServerAndRemembersTheChoice)
{
    FinestraPrincipale& f = Mostra();
    QAction* voce = VoceFile(f, "Claude (_MCP) attivo");
    ASSERT_NE(voce, nullptr);
    QAction* collega = VoceFile(f, "Collega _Claude (Code e Desktop)…");
    const QList<QAction*> file = qobject_cast<QMenu*>(voce->parent())->actions();
    EXPECT_EQ(file.indexOf(voce) + 1, file.indexOf(collega)) << "the check item comes right before Collega";
    EXPECT_TRUE(file.at(file.indexOf(voce) - 1)->isSeparator());
    EXPECT_TRUE(voce->isCheckable());
    EXPECT_TRUE(voce->isChecked()) << "on by default";
    EXPECT_TRUE(f.ServerMcp().Attivo());

    voce->trigger(); // the user unticks it
    EXPECT_FALSE(voce->isChecked());
    EXPECT_FALSE(f.ServerMcp().Attivo());
    EXPECT_FALSE(settings->GetBool("mcp.attivo", true));
    voce->trigger();
    EXPECT_TRUE(f.ServerMcp().Attivo());
    EXPECT_TRUE(settings->GetBool("mcp.attivo", false));

    // Closing stops it before anything else goes.
    f.close();
    EXPECT_FALSE(f.ServerMcp().Attivo());
    finestra.reset();

    // Off in the settings: the next window starts without it.
    settings->Change("mcp.attivo", false);
    FinestraPrincipale& g = Mostra();
    EXPECT_FALSE(VoceFile(g, "Claude (_MCP) attivo")->isChecked());
    EXPECT_FALSE(g.ServerMcp().Attivo());
}

TEST_F(FinestraProva, OperationsAnswerWithTheirTexts)
{
    settings->Change("mcp.attivo", false);
    FinestraPrincipale& f = Mostra();
    Ascolto peer;
    Rete("eco", peer.Porta());
    SessioneTerminale* prima = f.Attiva();
    const QString a = Numero(prima);

    EXPECT_EQ(f.Mcp().McpNuovaSessione(""), "ok, sessione " + QString::number(prima->Id() + 1) + " (non connessa)");
    const QString b = QString::number(prima->Id() + 1);
    const QString c = QString::number(prima->Id() + 2);
    EXPECT_EQ(f.Mcp().McpNuovaSessione("eco"), "ok, sessione " + c + " connessa a \u00abeco\u00bb");
    EXPECT_TRUE(f.Mcp().McpNuovaSessione("manca").contains(" creata ma non connessa: "));

    struct Caso {
        std::function<QString()> operazione;
        QString atteso;
    } casi[] = {
        {[&] { return f.Mcp().McpRinomina(99, "x"); }, "sessione 99 non trovata"},
        {[&] { return f.Mcp().McpChiudiSessione(99); }, "sessione 99 non trovata"},
        {[&] { return f.Mcp().McpStacca(99, true); }, "sessione 99 non trovata"},
        {[&] { return f.Mcp().McpRinomina(b.toInt(), "rete_1"); }, "ok, sessione " + b + ": \u00abrete_1\u00bb"},
        {[&] { return f.Mcp().McpMacro(); }, "nessuna macro salvata"},
        {[&] { return f.Mcp().McpEseguiMacro("nessuna", 0); }, "macro \u00abnessuna\u00bb non trovata"},
        {[&] { return f.Mcp().McpElenco(); }, "eco \u2014 TCP 127.0.0.1:" + QString::number(peer.Porta())
                                             + " [aperta nella sessione " + c + "]"},
    };
    for (const Caso& caso : casi)
        EXPECT_EQ(caso.operazione(), caso.atteso);

    EXPECT_EQ(f.Mcp().McpStacca(b.toInt(), true), "ok");
    EXPECT_EQ(f.Mcp().McpStacca(b.toInt(), true), "ok"); // already in its window: nothing more
    EXPECT_EQ(f.Staccate().size(), 1u);
    const QStringList righe = f.Mcp().McpSessioni().split('\n');
    ASSERT_EQ(righe.size(), 4);
    EXPECT_EQ(righe[0], "  " + a + ": Terminale " + a + " (non connessa) [scheda]");
    EXPECT_EQ(righe[1], "  " + b + ": rete_1 (non connessa) [finestra]");
    EXPECT_TRUE(righe[2].startsWith("  " + c + ": ")) << righe[2].toStdString();
    EXPECT_TRUE(righe[2].endsWith(" (connessa: TCP 127.0.0.1:" + QString::number(peer.Porta()) + ") [scheda]"))
        << righe[2].toStdString();
    EXPECT_TRUE(righe[3].startsWith("* ")) << "the newest tab is the active one";
    EXPECT_EQ(f.Mcp().McpChiudiSessione(b.toInt()), "ok, chiusa la sessione " + b);

    // A saved record replaces the old one of that name; a refused one leaves it as it was.
    Connessione nuova;
    nuova.Nome = "eco";
    nuova.Tipo = "Telnet";
    nuova.Host = "127.0.0.1";
    nuova.Numero = 23;
    // The name was taken: the answer says the old one is gone.
    EXPECT_EQ(f.Mcp().McpSalva(nuova), "ok, sostituita \u00abeco\u00bb");
    Connessione altra = nuova;
    altra.Nome = "mai vista";
    EXPECT_EQ(f.Mcp().McpSalva(altra), "ok, salvata \u00abmai vista\u00bb");
    EXPECT_EQ(Connessione::Leggi(*settings, "eco")->Tipo, "Telnet");
    Connessione rotta = nuova;
    rotta.Tipo = "Piccione";
    EXPECT_EQ(f.Mcp().McpSalva(rotta), "tipo non valido: Piccione");
    rotta = nuova;
    rotta.Host = "a\nb";
    EXPECT_NE(f.Mcp().McpSalva(rotta).left(2), "ok");
    EXPECT_EQ(Connessione::Leggi(*settings, "eco")->Host, "127.0.0.1");
    rotta.Nome = "";
    EXPECT_EQ(f.Mcp().McpSalva(rotta), "manca il nome");

    Macro m;
    m.Nome = "saluto";
    m.Righe = {"ciao", "come va"};
    m.Pausa = 20;
    m.Tasto = "Ctrl+Alt+1";
    m.Salva(*settings);
    EXPECT_EQ(f.Mcp().McpMacro(), "saluto [Ctrl+Alt+1]: ciao | come va (pausa 20 ms)");
    EXPECT_EQ(f.Mcp().McpEseguiMacro("saluto", 99), "sessione 99 non trovata");
    EXPECT_EQ(f.Mcp().McpEseguiMacro("saluto", c.toInt()),
              "ok, macro \u00absaluto\u00bb mandata alla sessione " + c + " (2 righe)");
    EXPECT_TRUE(f.Mcp().McpPorte().startsWith("seriali: "));
}

// nuova_sessione as the assistant calls it, from a pipe thread: the answers of a waited connect, given once
// the attempt is over; meanwhile the UI thread goes on with its events, also while a far end stays silent.
TEST_F(FinestraProva, LongNamesAreRefusedOrElidedAndNeverWidenTheTerminal)
{
    settings->Change("mcp.attivo", false);
    FinestraPrincipale& f = Mostra();
    SessioneTerminale* prima = f.Attiva();
    const int larghezza = f.width();
    const int colonne = prima->ColonneVista();
    const int schede = f.Schede()->count();

    const QString lunghissimo(200000, u'n');
    EXPECT_EQ(f.Mcp().McpNuovaSessione(lunghissimo), "il nome e' troppo lungo: 200000 caratteri (al massimo 200)");
    EXPECT_EQ(f.Mcp().McpAvviaNuovaSessione(lunghissimo)->Attendi(std::chrono::milliseconds(0)),
              "il nome e' troppo lungo: 200000 caratteri (al massimo 200)");
    EXPECT_EQ(f.Schede()->count(), schede);
    EXPECT_EQ(f.Mcp().McpRinomina(prima->Id(), QString(20000, u'r')),
              "il nome e' troppo lungo: 20000 caratteri (al massimo 200)");
    EXPECT_FALSE(prima->Nome());

    // At the limit: accepted, shown elided in the tab and the titles, the status naming it in full.
    const QString lungo(Connessione::LunghezzaMassimaNome, u'x');
    EXPECT_TRUE(f.Mcp().McpNuovaSessione(lungo).contains(" creata ma non connessa: "));
    SessioneTerminale* seconda = f.Attiva();
    ASSERT_NE(seconda, prima);
    ASSERT_TRUE(f.Mcp().McpRinomina(seconda->Id(), lungo).startsWith("ok"));
    QTest::qWait(50);
    const QString breve = QString(SessioneTerminale::LunghezzaTitolo - 1, u'x') + QStringLiteral("\u2026");
    EXPECT_EQ(f.Schede()->tabText(f.Schede()->indexOf(seconda)), breve);
    EXPECT_EQ(f.windowTitle(), "NIVARA - " + breve);
    EXPECT_EQ(f.width(), larghezza);
    EXPECT_EQ(seconda->ColonneVista(), colonne);
    EXPECT_LE(seconda->Terminale().Colonne(), colonne);

    ASSERT_EQ(f.Mcp().McpStacca(seconda->Id(), true), "ok");
    ASSERT_EQ(f.Staccate().size(), 1u);
    FinestraTerminale* staccata = f.Staccate().begin()->second;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(staccata));
    const int larghezzaStaccata = staccata->width();
    EXPECT_EQ(staccata->windowTitle(), "NIVARA [" + Numero(seconda) + "] - " + breve);
    seconda->Nucleo().Connetti(lungo); // a notice naming it in full, in the status line
    QTest::qWait(50);
    EXPECT_EQ(staccata->width(), larghezzaStaccata);
    EXPECT_LE(seconda->ColonneVista(), colonne + 1);
}

TEST_F(FinestraProva, TheNewSessionToolAnswersOnceTheAttemptIsOverWithoutHoldingTheUiThread)
{
    settings->Change("mcp.attivo", false);
    FinestraPrincipale& f = Mostra();
    Ascolto peer;
    AscoltoMuto muto;
    Rete("eco", peer.Porta());
    Rete("chiusa", PortaChiusa());
    Rete("muto", muto.Porta());
    // The tool's text and whether it is an error, from a thread of its own.
    const auto chiama = [&](const QString& argomenti) {
        return std::async(std::launch::async, [&f, argomenti] {
            const std::optional<QString> riga = f.ServerMcp().Server().Elabora(
                R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"nuova_sessione","arguments":)"
                + argomenti + "}}");
            const QJsonObject risultato = QJsonDocument::fromJson(riga.value_or(QString()).toUtf8())["result"].toObject();
            return std::pair(risultato["content"][0]["text"].toString(), risultato["isError"].toBool());
        });
    };
    const auto attendi = [](std::future<std::pair<QString, bool>>& futuro) {
        EXPECT_TRUE(Entro([&] { return futuro.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
        return futuro.get();
    };
    struct Caso {
        QString argomenti;
        QString atteso; // %1: the new session's number
    };
    const QString nonConnessa = "sessione %1 creata ma non connessa: ";
    for (const Caso& caso : {Caso{"{}", "ok, sessione %1 (non connessa)"},
                             Caso{R"({"connessione":"eco"})", "ok, sessione %1 connessa a \u00abeco\u00bb"},
                             Caso{R"({"connessione":"chiusa"})",
                                  nonConnessa + "non connesso: " + FONDA::FPresaTcp::Messaggio(ECONNREFUSED)},
                             Caso{R"({"connessione":"manca"})", nonConnessa + "connessione \u00abmanca\u00bb non trovata"}}) {
        SCOPED_TRACE(caso.argomenti.toStdString());
        const int id = f.Sessioni().back()->Id() + 1;
        auto futuro = chiama(caso.argomenti);
        const auto [testo, errore] = attendi(futuro);
        EXPECT_EQ(testo, caso.atteso.arg(id));
        EXPECT_EQ(errore, !testo.startsWith("ok"));
        EXPECT_EQ(f.Sessioni().back()->Id(), id);
        EXPECT_EQ(f.Sessioni().back()->Connessa(), testo.startsWith(QStringLiteral("ok, sessione %1 connessa").arg(id)));
    }

    // A silent far end: the tool waits, the UI thread does not; ended by the user, the tool says so.
    auto futuro = chiama(R"({"connessione":"muto"})");
    SessioneTerminale* s = nullptr;
    ASSERT_TRUE(Entro([&] {
        s = f.Sessioni().back();
        return s->TestoStato().endsWith("connessione a \u00abmuto\u00bb in corso (1 s)");
    }));
    EXPECT_EQ(futuro.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    s->ConnettiOChiudi(); // the button's Annulla
    const auto [testo, errore] = attendi(futuro);
    EXPECT_EQ(testo, nonConnessa.arg(s->Id()) + "connessione annullata");
    EXPECT_TRUE(errore);
}

// A tool may still hold a session on a pipe thread, waiting for its output, when the user closes it.
TEST_F(FinestraProva, AHandleOutlivesItsClosedSessionSafely)
{
    settings->Change("mcp.attivo", false);
    FinestraPrincipale& f = Mostra();
    Ascolto peer;
    Rete("eco", peer.Porta());
    SessioneTerminale* sessione = f.NuovaSessione(QStringLiteral("eco"));
    const int id = sessione->Id();
    ASSERT_TRUE(Entro([&] { return sessione->TrasportoA() != nullptr; })); // the attempt runs off the UI thread
    Capo capo = peer.Accetta();
    ASSERT_TRUE(capo.Valido());
    const std::shared_ptr<ISessioneMcp> maniglia = f.Mcp().TrovaSessione(id);
    ASSERT_NE(maniglia, nullptr);
    EXPECT_EQ(f.Mcp().TrovaSessione(999), nullptr);
    EXPECT_TRUE(maniglia->McpStato().startsWith(QStringLiteral("sessione %1: connessa").arg(id)));
    // Without a number a tool acts on the terminal the user is at.
    ASSERT_EQ(f.Attiva(), sessione);
    ASSERT_NE(f.Mcp().TrovaSessione(0), nullptr);
    EXPECT_TRUE(f.Mcp().TrovaSessione(0)->McpStato().startsWith(QStringLiteral("sessione %1: ").arg(id)));

    std::atomic<bool> finito{false};
    QString letto;
    std::thread lettore([&] {
        letto = maniglia->McpLeggiUscita(1500, QStringLiteral("mai"));
        finito = true;
    });
    QPointer<SessioneTerminale> guardia(sessione);
    f.ChiudiSessione(sessione);
    Smaltisci();
    EXPECT_TRUE(guardia.isNull()) << "the session itself is gone while the read still waits";
    // The active terminal just closed: no number means the one the user is at now, or the oldest one left.
    ASSERT_FALSE(f.Sessioni().isEmpty());
    const int atteso = (f.Attiva() ? f.Attiva() : f.Sessioni().first())->Id();
    ASSERT_NE(f.Mcp().TrovaSessione(0), nullptr);
    EXPECT_TRUE(f.Mcp().TrovaSessione(0)->McpStato().startsWith(QStringLiteral("sessione %1: ").arg(atteso)));
    EXPECT_TRUE(Entro([&] { return finito.load(); }));
    lettore.join();
    EXPECT_EQ(letto, QStringLiteral("(sessione %1 non connessa)").arg(id));

    // Every operation of the stale handle answers instead of touching what is gone, also from a pipe thread.
    const QString assente = QStringLiteral("sessione %1 non trovata").arg(id);
    EXPECT_EQ(maniglia->McpInvia("x", true), assente);
    EXPECT_EQ(maniglia->McpStato(), assente);
    EXPECT_EQ(maniglia->McpSchermata(), std::nullopt);
    finito = false;
    QString schermo;
    std::thread altro([&] {
        schermo = maniglia->McpSchermo(0);
        finito = true;
    });
    EXPECT_TRUE(Entro([&] { return finito.load(); }));
    altro.join();
    EXPECT_EQ(schermo, assente);
}

} // namespace
} // namespace Nivara::Test
