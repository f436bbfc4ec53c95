#include "assistant/tools/McpServer.h"

#include "fui/log/FLog.h"
#include "support/Entro.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

// Readable failures.
inline void PrintTo(const QString& testo, std::ostream* os)
{
    *os << '"' << testo.toStdString() << '"';
}

namespace Nivara {
namespace {

using nlohmann::json;

// Spells the flag out, so that a noted call reads McpStacca(2,true) instead of carrying a number.
QString Si(bool valore)
{
    return valore ? QStringLiteral("true") : QStringLiteral("false");
}

// The local statics build one application on the first call and keep it for the whole process.
// QCoreApplication needs argc and argv to live as long as it does, so they are static too. Its
// thread is the one that Registro marks as "@ui".
QCoreApplication& App()
{
    static int argc = 1;
    static char nome[] = "nivara_assistant_tools_test";
    static char* argv[] = {nome, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// What the fakes were asked, each call marked with the thread it ran on.
struct Registro {
    // Guards chiamate: the reading tools note their calls on the calling thread, the others on the
    // UI thread.
    std::mutex blocco;
    QStringList chiamate;

    void Scrivi(const QString& chiamata)
    {
        // "@pipe" stands for whatever thread is not the application's; in these tests that is the
        // one started by std::async.
        const bool ui = QThread::currentThread() == App().thread();
        std::lock_guard guardia(blocco);
        chiamate << chiamata + (ui ? QStringLiteral("@ui") : QStringLiteral("@pipe"));
    }
    // Hands over the noted calls and leaves the list empty in one locked step, so the next check
    // sees only what came later.
    QStringList Prendi()
    {
        std::lock_guard guardia(blocco);
        return std::exchange(chiamate, {});
    }
};

// A session that only notes what it is asked. The operations go through Nota, which puts the id in
// front and returns risposta: McpStato on session 2, run on the UI thread, leaves "[2]
// McpStato()@ui".
class FintaSessione : public ISessioneMcp {
public:
    // The registry is kept by reference, so its owner has to outlive the session.
    FintaSessione(int id, Registro& registro) : id_(id), registro_(registro) {}

    QString risposta;                       // what every text operation answers
    // Left empty, it plays a screenshot that failed.
    std::optional<QByteArray> png;
    std::function<void()> durante_lettura;  // runs inside McpLeggiUscita

    QString McpStato() override { return Nota(QStringLiteral("McpStato()")); }
    QString McpConnetti(const QString& nome) override { return Nota(QStringLiteral("McpConnetti(%1)").arg(nome)); }
    QString McpDisconnetti() override { return Nota(QStringLiteral("McpDisconnetti()")); }
    QString McpInvia(const QString& testo, bool invio) override
    {
        return Nota(QStringLiteral("McpInvia(%1,%2)").arg(testo).arg(Si(invio)));
    }
    QString McpTasto(const QString& tasto) override { return Nota(QStringLiteral("McpTasto(%1)").arg(tasto)); }
    QString McpPulisci() override { return Nota(QStringLiteral("McpPulisci()")); }
    QString McpLeggiUscita(int attesaMs, const QString& finoA) override
    {
        // The hook comes before the note: while it blocks, the read is under way but not yet in
        // the registry.
        if (durante_lettura)
            durante_lettura();
        return Nota(QStringLiteral("McpLeggiUscita(%1,%2)").arg(attesaMs).arg(finoA));
    }
    QString McpSchermo(int righe) override { return Nota(QStringLiteral("McpSchermo(%1)").arg(righe)); }
    std::optional<QByteArray> McpSchermata() override
    {
        // The text returned by Nota is dropped here, since the outcome depends on png alone.
        Nota(QStringLiteral("McpSchermata()"));
        return png;
    }
    void ImpostaEsadecimale(bool attivo) override { Nota(QStringLiteral("ImpostaEsadecimale(%1)").arg(Si(attivo))); }

private:
    QString Nota(const QString& chiamata)
    {
        registro_.Scrivi(QStringLiteral("[%1] ").arg(id_) + chiamata);
        return risposta;
    }
    int id_;
    Registro& registro_;
};

class FintaFinestra : public IFinestraMcp {
public:
    // Declared before sessioni and therefore destroyed after it, as the sessions hold a reference
    // to it.
    Registro registro;
    std::map<int, std::shared_ptr<FintaSessione>> sessioni;
    // Zero matches no session added by these tests, so the choice then falls to the lowest id.
    int attiva = 0;
    QString risposta;
    std::function<void()> durante; // runs inside every window operation
    // The last record that got as far as McpSalva; a save refused earlier leaves it as it was.
    std::optional<Connessione> salvata;

    // Returns the new session so that the test can set its answer, image or hook in place. A
    // second call with the same id replaces the first session.
    std::shared_ptr<FintaSessione> Aggiungi(int id)
    {
        return sessioni[id] = std::make_shared<FintaSessione>(id, registro);
    }

    std::shared_ptr<ISessioneMcp> TrovaSessione(int n) override
    {
        if (n <= 0)
            n = sessioni.count(attiva) ? attiva : (sessioni.empty() ? -1 : sessioni.begin()->first);
        const auto trovata = sessioni.find(n);
        return trovata == sessioni.end() ? nullptr : trovata->second;
    }
    QString McpSessioni() override { return Nota(QStringLiteral("McpSessioni()")); }
    QString McpNuovaSessione(const QString& c) override { return Nota(QStringLiteral("McpNuovaSessione(%1)").arg(c)); }
    // Set: a new session whose connect ends later, answered through it; unset: answered at once.
    std::shared_ptr<RispostaAttesa> tarda;
    std::shared_ptr<RispostaAttesa> McpAvviaNuovaSessione(const QString& c) override
    {
        if (!tarda)
            return IFinestraMcp::McpAvviaNuovaSessione(c);
        Nota(QStringLiteral("McpAvviaNuovaSessione(%1)").arg(c));
        return tarda;
    }
    QString McpRinomina(int n, const QString& nome) override
    {
        return Nota(QStringLiteral("McpRinomina(%1,%2)").arg(n).arg(nome));
    }
    QString McpChiudiSessione(int n) override { return Nota(QStringLiteral("McpChiudiSessione(%1)").arg(n)); }
    QString McpStacca(int n, bool s) override { return Nota(QStringLiteral("McpStacca(%1,%2)").arg(n).arg(Si(s))); }
    QString McpNuovoPonte(const QString& a, const QString& b) override
    {
        return Nota(QStringLiteral("McpNuovoPonte(%1,%2)").arg(a, b));
    }
    // Set: the bridge's attempt ends later, as a real one does, with this answer.
    std::shared_ptr<RispostaAttesa> ponteAtteso;
    std::shared_ptr<RispostaAttesa> McpAvviaNuovoPonte(const QString& a, const QString& b) override
    {
        if (!ponteAtteso)
            return IFinestraMcp::McpAvviaNuovoPonte(a, b);
        Nota(QStringLiteral("McpNuovoPonte(%1,%2,avvio)").arg(a, b));
        return ponteAtteso;
    }
    QString McpMacro() override { return Nota(QStringLiteral("McpMacro()")); }
    QString McpEseguiMacro(const QString& nome, int n) override
    {
        return Nota(QStringLiteral("McpEseguiMacro(%1,%2)").arg(nome).arg(n));
    }
    QString McpElenco() override { return Nota(QStringLiteral("McpElenco()")); }
    QString McpPorte() override { return Nota(QStringLiteral("McpPorte()")); }
    QString McpSalva(const Connessione& record) override
    {
        salvata = record;
        return Nota(QStringLiteral("McpSalva(%1)").arg(record.Nome));
    }

private:
    QString Nota(const QString& chiamata)
    {
        // Noted before the hook runs, so a call whose hook throws still leaves its trace.
        registro.Scrivi(chiamata);
        if (durante)
            durante();
        return risposta;
    }
};

// The UI thread is the test's main thread with its event loop; calls come from other threads, as from the pipe.
class McpServerTest : public testing::Test {
protected:
    // The first fixture creates the application here, on the test's main thread; the later ones
    // find it ready.
    McpServerTest() { App(); }

    // Runs the line on another thread while this one serves its events.
    json Elabora(const std::string& riga)
    {
        auto futuro = Avvia(riga);
        return Attendi(futuro);
    }
    // Starts the line and returns at once. The caller must go on serving events, usually through
    // Attendi, or a tool that needs the UI thread can't finish. The text is copied into the
    // lambda, but the fixture is captured by pointer and must outlive the future.
    std::future<std::optional<QString>> Avvia(const std::string& riga)
    {
        const QString testo = QString::fromStdString(riga);
        return std::async(std::launch::async, [this, testo] {
            return server.Server().Elabora(testo);
        });
    }
    // Waits one millisecond at a time and serves events in between. A plain get() would block the
    // UI thread while the other thread waits for it, and neither would move. A line without a
    // reply gives a null JSON value, on which at("result") throws.
    static json Attendi(std::future<std::optional<QString>>& futuro)
    {
        while (futuro.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            QCoreApplication::processEvents();
        const std::optional<QString> risposta = futuro.get();
        return risposta ? json::parse(risposta->toStdString()) : json();
    }
    // Pastes both parts in without escaping, so argomenti must already be valid JSON: "stato" with
    // "{}" ends the line with "name":"stato","arguments":{}}}.
    static std::string Riga(const std::string& strumento, const std::string& argomenti)
    {
        return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + strumento +
               R"(","arguments":)" + argomenti + "}}";
    }
    // Takes the "result" member out of the reply. A tool that fails still has one, with isError
    // set, while a protocol error has none and makes at() throw, which fails the test.
    json Chiama(const std::string& strumento, const std::string& argomenti = "{}")
    {
        return Elabora(Riga(strumento, argomenti)).at("result");
    }
    // Fits text results only: an image entry has no "text" member, and at() would throw.
    static std::string Testo(const json& risultato) { return risultato.at("content").at(0).at("text"); }
    static bool Errore(const json& risultato) { return risultato.at("isError"); }

    // Comes before server, which is built on it, so the window exists first and is destroyed last.
    FintaFinestra finestra;
    McpServer server{finestra};
};

TEST_F(McpServerTest, ListsTheToolsInOrderWithTheirSchemasAndIdentity)
{
    // The golden reply line, byte for byte: order of tools and members, schemas on one line, texts.
    QFile file(QStringLiteral(NIVARA_ELENCO_STRUMENTI));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString atteso = QString::fromUtf8(file.readAll()).trimmed();
    const std::optional<QString> riga =
        server.Server().Elabora(QStringLiteral(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
    ASSERT_TRUE(riga);
    EXPECT_EQ(riga->toStdString(), atteso.toStdString());
    EXPECT_EQ(json::parse(riga->toStdString())["result"]["tools"].size(), 31u);

    const json inizio = Elabora(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})").at("result");
    EXPECT_EQ(inizio["serverInfo"]["name"], "nivara");
    EXPECT_EQ(inizio["serverInfo"]["title"], "NIVARA");
    EXPECT_EQ(inizio["instructions"], McpServer::Istruzioni.toStdString());
    EXPECT_EQ(McpServer::Istruzioni.left(66).toStdString(),
              "NIVARA e' il terminale (seriale, TCP, Telnet, SSH) aperto dalla pe");
}

// Runs each tool against a prepared window answer and checks three things: the text that comes
// back, whether it counts as an error, and the exact call with its thread.
TEST_F(McpServerTest, WindowToolsCallTheWindowOnTheUiThreadAndMapTheirTexts)
{
    struct Caso {
        const char* strumento;
        const char* argomenti;
        const char* chiamata;
        const char* risposta;
        const char* testo; // the result text
        bool errore;
    };
    // For tools that act, an answer starting with "ok" succeeds and the other wordings here become
    // errors; an empty answer turns into "ok". Listing tools pass their text on, whatever it says.
    // Arguments are read leniently: a null connessione counts as absent, the string "2" is taken
    // as session 2, "no" as false, a missing staccata as true and a missing sessione as 0, which
    // leaves the choice to the window.
    const Caso casi[] = {
        {"elenca_sessioni", "{}", "McpSessioni()@ui", "qualsiasi testo", "qualsiasi testo", false},
        {"nuova_sessione", "{}", "McpNuovaSessione()@ui", "ok, sessione 3 (non connessa)", "ok, sessione 3 (non connessa)", false},
        {"nuova_sessione", R"({"connessione":"x"})", "McpNuovaSessione(x)@ui", "sessione 3 creata ma non connessa: no",
         "sessione 3 creata ma non connessa: no", true},
        {"nuova_sessione", R"({"connessione":null})", "McpNuovaSessione()@ui", "", "ok", false},
        {"chiudi_sessione", R"({"sessione":7})", "McpChiudiSessione(7)@ui", "sessione 7 non trovata",
         "sessione 7 non trovata", true},
        {"rinomina_sessione", R"({"sessione":"2","nome":"Banco"})", "McpRinomina(2,Banco)@ui", "ok, sessione 2", "ok, sessione 2", false},
        {"stacca_sessione", R"({"sessione":2})", "McpStacca(2,true)@ui", "ok", "ok", false},
        {"stacca_sessione", R"({"staccata":"no"})", "McpStacca(0,false)@ui", "ok", "ok", false},
        {"elenca_connessioni", "{}", "McpElenco()@ui", "nessuna connessione salvata", "nessuna connessione salvata", false},
        {"elenca_porte", "{}", "McpPorte()@ui", "seriali: ", "seriali: ", false},
        {"apri_ponte", R"({"a":"A","b":"B"})", "McpNuovoPonte(A,B)@ui", "ponte non aperto (sessione 4): x",
         "ponte non aperto (sessione 4): x", true},
        {"elenca_macro", "{}", "McpMacro()@ui", "nessuna macro salvata", "nessuna macro salvata", false},
        {"esegui_macro", R"({"sessione":1,"nome":"boot"})", "McpEseguiMacro(boot,1)@ui", "macro \u00ABboot\u00BB non trovata",
         "macro \u00ABboot\u00BB non trovata", true},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(std::string(caso.strumento) + " " + caso.argomenti);
        // The narrow literals hold UTF-8, so names in guillemets have to be decoded as such to
        // compare equal.
        finestra.risposta = QString::fromUtf8(caso.risposta);
        const json risultato = Chiama(caso.strumento, caso.argomenti);
        EXPECT_EQ(Testo(risultato), caso.testo);
        EXPECT_EQ(Errore(risultato), caso.errore);
        // The list must hold exactly one entry, so a repeated call fails as surely as one on the
        // wrong thread.
        EXPECT_EQ(finestra.registro.Prendi(), QStringList{QString::fromUtf8(caso.chiamata)});
    }

    // Called on the UI thread itself, a tool runs at once instead of waiting for itself.
    finestra.risposta = QStringLiteral("diretto");
    // No events are served during this call, so work posted to this same thread and waited for
    // would hang the test.
    const QString diretta = *server.Server().Elabora(QString::fromStdString(Riga("elenca_sessioni", "{}")));
    EXPECT_TRUE(diretta.contains(QStringLiteral("diretto")));
}

// A session whose connect ends later, as a real attempt does: the tool starts it on the UI thread and waits for
// its answer on the calling thread, so the UI thread goes on with its events meanwhile.
class SessioneCheTarda : public FintaSessione {
public:
    using FintaSessione::FintaSessione;
    std::shared_ptr<RispostaAttesa> McpAvviaConnetti(const QString& nome) override
    {
        McpConnetti(nome + QStringLiteral(",avvio")); // written down with its thread
        return attesa;
    }
    std::shared_ptr<RispostaAttesa> attesa = std::make_shared<RispostaAttesa>();
};

// connetti, and nuova_sessione with a connection, alike.
TEST_F(McpServerTest, ConnectsWaitForALateAnswerOffTheUiThread)
{
    struct Caso {
        std::string strumento, argomenti;
        QString chiamata;
        QStringList risposte;
        std::function<std::shared_ptr<RispostaAttesa>()> prepara; // the answer to give later
    };
    const Caso casi[] = {
        {"connetti", R"({"sessione":3,"nome":"router"})", "[3] McpConnetti(router,avvio)@ui",
         {"ok, sessione 3 connessa", "connessione annullata"},
         [&] {
             auto lenta = std::make_shared<SessioneCheTarda>(3, finestra.registro);
             finestra.sessioni[3] = lenta;
             return lenta->attesa;
         }},
        {"nuova_sessione", R"({"connessione":"x"})", "McpAvviaNuovaSessione(x)@ui",
         {"ok, sessione 3 connessa a \u00abx\u00bb", "sessione 3 creata ma non connessa: no"},
         [&] { return finestra.tarda = std::make_shared<RispostaAttesa>(); }},
    };
    for (const Caso& caso : casi)
        for (const QString& risposta : caso.risposte) {
            SCOPED_TRACE(caso.strumento + ": " + risposta.toStdString());
            const std::shared_ptr<RispostaAttesa> attesa = caso.prepara();
            auto futuro = Avvia(Riga(caso.strumento, caso.argomenti));
            ASSERT_TRUE(Nivara::Test::Entro([&] {
                std::lock_guard guardia(finestra.registro.blocco);
                return !finestra.registro.chiamate.isEmpty();
            }));
            // The tool has started the attempt and waits; the UI thread is free: events run, and the answer
            // is given here, as the session gives it once the attempt is over.
            int giri = 0;
            ASSERT_TRUE(Nivara::Test::Entro([&] { return ++giri > 20; }));
            EXPECT_EQ(futuro.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
            attesa->Dai(risposta);
            const json risultato = Attendi(futuro).at("result");
            EXPECT_EQ(finestra.registro.Prendi(), QStringList{caso.chiamata});
            EXPECT_EQ(Testo(risultato), risposta.toStdString());
            EXPECT_EQ(Errore(risultato), !risposta.startsWith("ok"));
        }
}

// apri_ponte likewise: both sides open off the UI thread, and the tool waits for their end on the calling thread.
TEST_F(McpServerTest, ApriPonteWaitsForALateAnswerOffTheUiThread)
{
    for (const QString& risposta :
         {QStringLiteral("ok, ponte nella sessione 4"), QStringLiteral("ponte non aperto (sessione 4): connessione annullata")}) {
        SCOPED_TRACE(risposta.toStdString());
        finestra.ponteAtteso = std::make_shared<RispostaAttesa>();
        auto futuro = Avvia(Riga("apri_ponte", R"({"a":"A","b":"B"})"));
        ASSERT_TRUE(Nivara::Test::Entro([&] {
            std::lock_guard guardia(finestra.registro.blocco);
            return !finestra.registro.chiamate.isEmpty();
        }));
        int giri = 0;
        ASSERT_TRUE(Nivara::Test::Entro([&] { return ++giri > 20; }));
        EXPECT_EQ(futuro.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        finestra.ponteAtteso->Dai(risposta);
        const json risultato = Attendi(futuro).at("result");
        EXPECT_EQ(finestra.registro.Prendi(), QStringList{"McpNuovoPonte(A,B,avvio)@ui"});
        EXPECT_EQ(Testo(risultato), risposta.toStdString());
        EXPECT_EQ(Errore(risultato), !risposta.startsWith("ok"));
    }
    finestra.ponteAtteso.reset();
}

TEST_F(McpServerTest, SessionToolsFindTheSessionAndRunWhereTheyShould)
{
    finestra.Aggiungi(1)->risposta = QStringLiteral("ok uno");
    finestra.Aggiungi(2)->risposta = QStringLiteral("sessione 2 non connessa");
    finestra.attiva = 2;
    struct Caso {
        const char* strumento;
        const char* argomenti;
        const char* chiamata; // empty: no session is called
        const char* testo;
        bool errore;
    };
    const Caso casi[] = {
        {"stato", "{}", "[2] McpStato()@ui", "ok: sessione 2 non connessa", false},
        {"stato", R"({"sessione":1})", "[1] McpStato()@ui", "ok: ok uno", false},
        {"stato", R"({"sessione":9})", "", "sessione 9 non trovata", true},
        {"connetti", R"({"sessione":1,"nome":"router"})", "[1] McpConnetti(router)@ui", "ok uno", false},
        {"disconnetti", "{}", "[2] McpDisconnetti()@ui", "sessione 2 non connessa", true},
        {"invia", R"({"testo":"ls"})", "[2] McpInvia(ls,true)@ui", "sessione 2 non connessa", true},
        {"invia", R"({"sessione":1,"testo":"\u00e8","invio":false})", "[1] McpInvia(\u00E8,false)@ui", "ok uno", false},
        {"invia_tasto", R"({"sessione":1,"tasto":"Ctrl + C"})", "[1] McpTasto(Ctrl + C)@ui", "ok uno", false},
        {"pulisci", R"({"sessione":1})", "[1] McpPulisci()@ui", "ok uno", false},
        {"esadecimale", R"({"attivo":false})", "[2] ImpostaEsadecimale(false)@ui", "ok", false},
        {"esadecimale", R"({"sessione":1})", "[1] ImpostaEsadecimale(true)@ui", "ok", false},
        // The reading tools read on the calling thread, and their texts are never errors; no wait is longer
        // than McpServer::AttesaMassimaMs.
        {"leggi_uscita", R"({"attesa_ms":500000,"fino_a":"$ "})", "[2] McpLeggiUscita(55000,$ )@pipe",
         "sessione 2 non connessa", false},
        {"leggi_uscita", R"({"sessione":1,"attesa_ms":-3})", "[1] McpLeggiUscita(0,)@pipe", "ok uno", false},
        {"leggi_uscita", R"({"sessione":1})", "[1] McpLeggiUscita(2000,)@pipe", "ok uno", false},
        {"leggi_uscita", R"({"sessione":5})", "", "sessione 5 non trovata", true},
        {"leggi_schermo", R"({"sessione":1,"storico":9999})", "[1] McpSchermo(5000)@pipe", "ok uno", false},
        {"leggi_schermo", "{}", "[2] McpSchermo(0)@pipe", "sessione 2 non connessa", false},
        {"leggi_schermo", R"({"sessione":-4,"storico":-1})", "[2] McpSchermo(0)@pipe", "sessione 2 non connessa", false},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(std::string(caso.strumento) + " " + caso.argomenti);
        const json risultato = Chiama(caso.strumento, caso.argomenti);
        EXPECT_EQ(Testo(risultato), caso.testo);
        EXPECT_EQ(Errore(risultato), caso.errore);
        const QString chiamata = QString::fromUtf8(caso.chiamata);
        EXPECT_EQ(finestra.registro.Prendi(), chiamata.isEmpty() ? QStringList{} : QStringList{chiamata});
    }

    // With no active session the first one is taken.
    finestra.attiva = 0;
    EXPECT_EQ(Testo(Chiama("stato")), "ok: ok uno");
}

// Arguments that do not fit their declared type are refused, for every tool, before anything is done; the
// forms read today (a number in a text, 2.0, "si") still pass.
TEST_F(McpServerTest, ArgumentsOfTheWrongTypeAreRefusedBeforeAnythingIsDone)
{
    finestra.Aggiungi(1)->risposta = QStringLiteral("ok uno");
    finestra.Aggiungi(2)->risposta = QStringLiteral("(sessione 2 non connessa)");
    finestra.attiva = 1;
    const std::pair<const char*, const char*> rifiutati[] = {
        {"stato", R"({"sessione":"abc"})"},
        {"stato", R"({"sessione":2.7})"},
        {"leggi_uscita", R"({"sessione":true})"},
        {"leggi_uscita", R"({"sessione":1,"attesa_ms":"presto"})"},
        {"leggi_schermo", R"({"storico":[1]})"},
        {"invia", R"({"sessione":1,"testo":"x","invio":"forse"})"},
        {"invia", R"({"sessione":1,"testo":{"a":1}})"},
        {"log", R"({"righe":1e400})"},
    };
    for (const auto& [strumento, argomenti] : rifiutati) {
        SCOPED_TRACE(std::string(strumento) + " " + argomenti);
        const json risultato = Chiama(strumento, argomenti);
        EXPECT_TRUE(Errore(risultato));
        EXPECT_TRUE(QString::fromStdString(Testo(risultato)).startsWith(QStringLiteral("argomento \u00AB")))
            << Testo(risultato);
    }
    EXPECT_TRUE(finestra.registro.Prendi().isEmpty());
    EXPECT_EQ(Testo(Chiama("stato", R"({"sessione":"abc"})")),
              "argomento \u00ABsessione\u00BB non valido: serve un numero intero, non \u00ABabc\u00BB");
    EXPECT_EQ(Testo(Chiama("stato", R"({"sessione":2.7})")),
              "argomento \u00ABsessione\u00BB non valido: serve un numero intero, non \u00AB2.7\u00BB");

    // invia needs something to send.
    for (const char* argomenti : {R"({"sessione":1})", R"({"sessione":1,"testo":null})"}) {
        const json risultato = Chiama("invia", argomenti);
        EXPECT_TRUE(Errore(risultato));
        EXPECT_EQ(Testo(risultato), "invia: manca \u00ABtesto\u00BB (o \u00ABesadecimale\u00BB)");
    }
    EXPECT_TRUE(finestra.registro.Prendi().isEmpty());

    const std::pair<const char*, const char*> accettati[] = {
        {R"({"sessione":" 1 ","testo":"a"})", "[1] McpInvia(a,true)@ui"},
        {R"({"sessione":1.0,"testo":"a","invio":"si"})", "[1] McpInvia(a,true)@ui"},
        {R"({"sessione":1,"testo":"","invio":0})", "[1] McpInvia(,false)@ui"},
    };
    for (const auto& [argomenti, chiamata] : accettati) {
        SCOPED_TRACE(argomenti);
        EXPECT_FALSE(Errore(Chiama("invia", argomenti)));
        EXPECT_EQ(finestra.registro.Prendi(), QStringList{QString::fromUtf8(chiamata)});
    }

    // A read on a session that is not connected is a failure.
    const json letto = Chiama("leggi_uscita", R"({"sessione":2,"attesa_ms":0})");
    EXPECT_EQ(Testo(letto), "(sessione 2 non connessa)");
    EXPECT_TRUE(Errore(letto));
}

// A connect whose answer never comes ends at the wait limit (shortened here) with a text that says the
// attempt goes on.
TEST_F(McpServerTest, AWaitEndsAtTheLimit)
{
    server.ImpostaAttesaMassima(200);
    finestra.tarda = std::make_shared<RispostaAttesa>();
    const json risultato = Chiama("nuova_sessione", R"({"connessione":"x"})");
    EXPECT_TRUE(Errore(risultato));
    EXPECT_EQ(Testo(risultato), "nessuna risposta entro 200 ms: il tentativo continua (stato per vederne l'esito)");
    finestra.registro.Prendi();
    finestra.tarda.reset();
    EXPECT_EQ(McpServer::AttesaMassimaMs, 55000);
}

// An argument that is absent, null or an empty string counts as missing, and the tool must say so
// before calling the window or a session.
TEST_F(McpServerTest, MissingArgumentsAndFailuresBecomeErrorResultsBeforeAnythingIsDone)
{
    // With a session in place, the errors below can't come from a failed session lookup.
    finestra.Aggiungi(1);
    const std::pair<const char*, const char*> casi[] = {
        {"connetti", "{}"},
        {"connetti", R"({"nome":""})"},
        {"invia_tasto", R"({"tasto":null})"},
        {"apri_ponte", R"({"a":"x"})"},
        {"esegui_macro", R"({"sessione":1})"},
        {"salva_connessione", R"({"nome":"x"})"},
        {"salva_connessione", R"({"tipo":"TCP"})"},
    };
    for (const auto& [strumento, argomenti] : casi) {
        SCOPED_TRACE(std::string(strumento) + " " + argomenti);
        const json risultato = Chiama(strumento, argomenti);
        EXPECT_TRUE(Errore(risultato));
        EXPECT_TRUE(QString::fromStdString(Testo(risultato)).contains(QStringLiteral("missing argument \u00AB")));
    }
    // Looked at once after the loop: not one of the calls above may have left a trace.
    EXPECT_TRUE(finestra.registro.Prendi().isEmpty());

    // A failure on the UI thread reaches the caller as an error result.
    finestra.durante = [] { throw std::runtime_error("rotto"); };
    // The hook throws inside a window operation, on the UI thread. The exception has to be caught
    // there and carried over to the waiting thread, as it must not escape into Qt's event loop.
    const json risultato = Chiama("elenca_sessioni");
    EXPECT_TRUE(Errore(risultato));
    // Only the end is compared, since the tool puts its own words before the exception's message.
    EXPECT_TRUE(QString::fromStdString(Testo(risultato)).endsWith(QStringLiteral(": rotto")));
}

TEST_F(McpServerTest, SaveFillsTheRecordAndRefusesUnsafeOnes)
{
    finestra.risposta = QStringLiteral("ok, salvata");
    ASSERT_FALSE(Errore(Chiama("salva_connessione", R"({"nome":"  banco  ","tipo":"Telnet","host":"10.0.0.2"})")));
    ASSERT_TRUE(finestra.salvata);
    EXPECT_EQ(finestra.salvata->Nome, QStringLiteral("banco"));
    EXPECT_EQ(finestra.salvata->Numero, 23);
    EXPECT_EQ(finestra.salvata->Baud, 115200);
    EXPECT_EQ(finestra.salvata->Formato, QStringLiteral("8N1"));
    EXPECT_EQ(finestra.salvata->Invio, QStringLiteral("CR"));
    EXPECT_FALSE(finestra.salvata->Eco);
    EXPECT_TRUE(finestra.salvata->Lf);
    EXPECT_FALSE(finestra.salvata->Cr);
    EXPECT_EQ(finestra.registro.Prendi(), QStringList{QStringLiteral("McpSalva(banco)@ui")});

    ASSERT_FALSE(Errore(Chiama("salva_connessione",
                               R"({"nome":"s","tipo":"Seriale","porta":"/dev/ttyUSB0","baud":"9600","formato":"7E1",)"
                               R"("eco":true,"lf":false,"cr":true,"invio":"CR+LF","numero_porta":99})")));
    EXPECT_EQ(finestra.salvata->Porta, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(finestra.salvata->Baud, 9600);
    EXPECT_EQ(finestra.salvata->Formato, QStringLiteral("7E1"));
    EXPECT_TRUE(finestra.salvata->Eco);
    EXPECT_FALSE(finestra.salvata->Lf);
    EXPECT_TRUE(finestra.salvata->Cr);
    EXPECT_EQ(finestra.salvata->Invio, QStringLiteral("CR+LF"));
    EXPECT_EQ(finestra.salvata->Numero, 99);
    Chiama("salva_connessione", R"({"nome":"k","tipo":"SSH"})");
    EXPECT_EQ(finestra.salvata->Numero, 22);
    Chiama("salva_connessione", R"({"nome":"k","tipo":"tcp"})");
    EXPECT_EQ(finestra.salvata->Numero, 4001);
    finestra.registro.Prendi();

    // The window's own complaint is an error result.
    finestra.risposta = QStringLiteral("tipo non valido: tcp");
    EXPECT_TRUE(Errore(Chiama("salva_connessione", R"({"nome":"k","tipo":"tcp"})")));
    finestra.registro.Prendi();

    // Unsafe records never reach the window.
    const char* pericolosi[] = {
        R"({"nome":"k","tipo":"SSH","host":"h","opzioni_ssh":"-o ProxyCommand=sh"})",
        R"({"nome":"k","tipo":"SSH","host":"-oProxyCommand=sh"})",
        R"({"nome":"a\nb","tipo":"TCP","host":"h"})",
        R"({"nome":"k","tipo":"TCP","host":"h\r"})",
    };
    for (const char* argomenti : pericolosi) {
        SCOPED_TRACE(argomenti);
        EXPECT_TRUE(Errore(Chiama("salva_connessione", argomenti)));
    }
    EXPECT_TRUE(finestra.registro.Prendi().isEmpty());
}

TEST_F(McpServerTest, SavedSshOptionsMustBeInTheAllowListAndTheRecordIsMarked)
{
    finestra.risposta = QStringLiteral("ok, salvata");
    // ssh appending its debug log, payload included, to a shell's start file; then forwarding and the like.
    const struct {
        const char* opzioni;
        const char* nominata;
    } rifiutate[] = {
        {"-E /home/u/.bashrc -v -oHostKeyAlias=$({touch,/tmp/x})", "-E /home/u/.bashrc"},
        {"-A", "-A"},
        {"-o ForwardAgent=yes", "-o ForwardAgent=yes"},
        {"-R 0.0.0.0:8080:localhost:80", "-R 0.0.0.0:8080:localhost:80"},
        {"-oUserKnownHostsFile=/tmp/k", "-oUserKnownHostsFile=/tmp/k"},
    };
    for (const auto& caso : rifiutate) {
        SCOPED_TRACE(caso.opzioni);
        const json argomenti = {{"nome", "k"}, {"tipo", "SSH"}, {"host", "h"}, {"opzioni_ssh", caso.opzioni}};
        const json risultato = Chiama("salva_connessione", argomenti.dump());
        EXPECT_TRUE(Errore(risultato));
        EXPECT_NE(Testo(risultato).find(std::string("\u00ab") + caso.nominata + "\u00bb"), std::string::npos)
            << Testo(risultato);
    }
    EXPECT_TRUE(finestra.registro.Prendi().isEmpty());

    ASSERT_FALSE(Errore(Chiama("salva_connessione",
                               R"({"nome":"k","tipo":"SSH","host":"h","opzioni_ssh":"-p 2222 -o ConnectTimeout=5"})")));
    ASSERT_TRUE(finestra.salvata);
    EXPECT_TRUE(finestra.salvata->DaAssistente);
    EXPECT_EQ(finestra.salvata->OpzioniSsh, QStringLiteral("-p 2222 -o ConnectTimeout=5"));
}

TEST_F(McpServerTest, NamesBeyondTheLimitAreRefusedBeforeTheWindowIsAsked)
{
    finestra.risposta = QStringLiteral("ok");
    const std::string lungo(200000, 'x');
    const json salva = Chiama("salva_connessione", json({{"nome", lungo}, {"tipo", "TCP"}, {"host", "h"}}).dump());
    EXPECT_TRUE(Errore(salva)) << Testo(salva);
}

// Session 1 has an image, session 2 has none and session 4 doesn't exist. No session is active, so
// the call without arguments takes the first.
TEST_F(McpServerTest, ScreenshotGivesAPngImageOrAnError)
{
    // The length is given so that exactly six bytes are taken; they encode to the eight Base64
    // characters checked below, without padding.
    finestra.Aggiungi(1)->png = QByteArray("\x89PNG\r\n", 6);
    finestra.Aggiungi(2);
    const json immagine = Chiama("schermata");
    EXPECT_FALSE(Errore(immagine));
    EXPECT_EQ(immagine["content"][0]["type"], "image");
    EXPECT_EQ(immagine["content"][0]["data"], "iVBORw0K");
    EXPECT_EQ(immagine["content"][0]["mimeType"], "image/png");
    EXPECT_EQ(finestra.registro.Prendi(), QStringList{QStringLiteral("[1] McpSchermata()@ui")});

    // A missing session and a missing image give the same message, with the number that was asked
    // for.
    for (const auto& [argomenti, testo] : {std::pair{R"({"sessione":2})", "schermata non riuscita (sessione 2)"},
                                           std::pair{R"({"sessione":4})", "schermata non riuscita (sessione 4)"}}) {
        const json risultato = Chiama("schermata", argomenti);
        EXPECT_TRUE(Errore(risultato));
        EXPECT_EQ(Testo(risultato), testo);
    }
}

TEST_F(McpServerTest, LogGivesTheLastEntriesOldestFirst)
{
    // Writes more entries than the 2000 the tool returns at most, so the upper limit really cuts
    // something off.
    for (int i = 0; i < 2100; ++i)
        FUI::FLog::Info(QStringLiteral("voce %1").arg(i));
    struct Caso {
        const char* argomenti;
        int righe;
    };
    // Zero and -8 are raised to 1, a missing count means 50, and 5000 is lowered to 2000.
    for (const Caso& caso : {Caso{R"({"righe":0})", 1}, Caso{R"({"righe":-8})", 1}, Caso{"{}", 50},
                             Caso{R"({"righe":5000})", 2000}}) {
        SCOPED_TRACE(caso.argomenti);
        const json risultato = Chiama("log", caso.argomenti);
        EXPECT_FALSE(Errore(risultato));
        const QStringList righe = QString::fromStdString(Testo(risultato)).split(u'\n');
        ASSERT_EQ(righe.size(), caso.righe);
        // The last entry stays the same in each round, so the tool calls themselves must not add
        // anything to the log.
        EXPECT_TRUE(righe.back().endsWith(QStringLiteral("] voce 2099")));
        // For 50 lines the first is 2100 - 50 = 2050, which runs up to 2099 and makes 50 entries.
        EXPECT_TRUE(righe.front().endsWith(QStringLiteral("] voce %1").arg(2100 - caso.righe)));
    }
}

// Holds a read open inside the session and calls another tool meanwhile. If the read ran on the UI
// thread, its hook would block the very thread that has to release it.
TEST_F(McpServerTest, AWaitingReadDoesNotHoldTheUiThread)
{
    std::promise<void> via;
    std::shared_future<void> segnale = via.get_future().share();
    // Atomic, because the reading thread sets it while the main thread polls it.
    std::atomic<bool> inLettura{false};
    finestra.Aggiungi(1)->durante_lettura = [&] {
        inLettura = true;
        segnale.wait();
    };
    finestra.risposta = QStringLiteral("sessioni");
    // Uses Avvia rather than Chiama, since the read has to be still running during the steps
    // below. The fake doesn't wait for the given time; only the hook holds it.
    auto lettura = Avvia(Riga("leggi_uscita", R"({"attesa_ms":120000})"));
    // Events are served until the read is inside the session, so the next call surely overlaps
    // with it.
    while (!inLettura)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // While the read waits on its thread, other tools still get the UI thread.
    EXPECT_EQ(Testo(Chiama("elenca_sessioni")), "sessioni");
    via.set_value();
    // Session 1 was given no answer, and a reading tool returns the empty text as it is, not as
    // "ok".
    EXPECT_EQ(Testo(Attendi(lettura).at("result")), "");
}

// Stops the server while a call is waiting for the UI thread. The caller must get an error instead
// of waiting on, and the dropped work must not run later.
TEST_F(McpServerTest, SwitchingAccessOffDropsToolWorkStillQueued)
{
    // The process id keeps the pipe name apart from that of other test processes running at the
    // same time.
    qputenv("NIVARA_PIPE", QByteArray("nivara-strumenti-") + QByteArray::number(getpid()));
    server.Avvia();
    ASSERT_TRUE(server.Attivo());
    auto chiamata = Avvia(Riga("elenca_sessioni", "{}"));
    // Yields without serving events: processEvents could run the queued call before Ferma gets to
    // drop it.
    while (server.InAttesa() == 0)
        std::this_thread::yield();
    server.Ferma();
    EXPECT_FALSE(server.Attivo());
    // Attendi serves events again, so work wrongly left in the queue would run now and show up in
    // the registry below.
    const json risultato = Attendi(chiamata).at("result");
    EXPECT_TRUE(Errore(risultato));
    EXPECT_TRUE(QString::fromStdString(Testo(risultato)).contains(QStringLiteral("accesso dell'assistente spento")));
    EXPECT_TRUE(finestra.registro.Prendi().isEmpty());

    // Switched on again, tools run as before.
    server.Avvia();
    finestra.risposta = QStringLiteral("di nuovo");
    EXPECT_EQ(Testo(Chiama("elenca_sessioni")), "di nuovo");
    server.Ferma();
}

} // namespace
} // namespace Nivara
