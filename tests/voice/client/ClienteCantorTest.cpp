#include "voice/client/ClienteCantor.h"

#include "RaccoltaEventi.h"
#include "ServerCantor.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cstdlib>
#include <functional>
#include <future>
#include <string>

using namespace Cantor::Client;
using namespace std::chrono_literals;
using Nivara::Test::RichiestaRicevuta;
using Nivara::Test::RispostaCantor;
using Nivara::Test::ServerCantor;

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

OpzioniCantor Opzioni(const std::string& base, const QString& token = QStringLiteral("segreto-123"))
{
    OpzioniCantor o;
    o.Base = Q(base);
    o.Token = token;
    o.Applicazione = QStringLiteral("nivara");
    return o;
}

RispostaCantor Json(const std::string& corpo, int stato = 200)
{
    RispostaCantor r;
    r.stato = stato;
    r.corpo = corpo;
    return r;
}

} // namespace

// What each method sends: method, path, body in order, and the headers every request carries.
TEST(ClienteCantorRichieste, MetodiPercorsiCorpiEIntestazioni)
{
    ServerCantor server;
    server.Imposta("/v1/stato", Json(R"({"versione":"1.0"})"));
    server.Imposta("/v1/voce/parla", Json(R"({"id":"u1"})"));
    server.Imposta("/v1/voce/zitto", Json(R"({"zittite":2})"));
    server.Imposta("/v1/voce/ascolta/inizio", Json(R"({"id":"d1"})"));
    server.Imposta("/v1/voce/ascolta/fine", Json(R"({"id":"d1","testo":"ciao"})"));
    // Spaces and trailing slashes of the base are not part of the paths.
    ClienteCantor cliente(Opzioni("  " + server.Base() + "//  "));
    EXPECT_EQ(cliente.Base(), Q(server.Base()));

    struct Caso {
        const char* nome;
        std::function<bool(ClienteCantor&)> chiama;
        std::string metodo, percorso, corpo;
    };
    const Caso casi[] = {
        {"stato", [](ClienteCantor& c) { return c.Stato().has_value(); }, "GET", "/v1/stato", ""},
        {"parla semplice", [](ClienteCantor& c) { return c.Parla(QStringLiteral("ciao")).has_value(); }, "POST",
         "/v1/voce/parla", R"({"testo":"ciao","applicazione":"nivara"})"},
        {"parla completo",
         [](ClienteCantor& c) {
             return c.Parla(QStringLiteral("è «x»"), QStringLiteral("anna"), 1.25, false, true).has_value();
         },
         "POST", "/v1/voce/parla",
         R"({"testo":"è «x»","voce":"anna","velocita":1.25,"coda":false,"markdown":true,"applicazione":"nivara"})"},
        {"parla senza testo", [](ClienteCantor& c) { return c.Parla(QString()).has_value(); }, "POST",
         "/v1/voce/parla", R"({"testo":"","applicazione":"nivara"})"},
        {"zitto", [](ClienteCantor& c) { return c.Zitto() == 2; }, "POST", "/v1/voce/zitto", ""},
        {"ascolta senza argomenti", [](ClienteCantor& c) { return c.AscoltaInizio().has_value(); }, "POST",
         "/v1/voce/ascolta/inizio", R"({"applicazione":"nivara"})"},
        {"ascolta automatico",
         [](ClienteCantor& c) {
             return c.AscoltaInizio(QStringLiteral("piccolo"), QStringLiteral("it"), 1,
                                    QStringList{QStringLiteral("nivara"), QStringLiteral("seriale")})
                 .has_value();
         },
         "POST", "/v1/voce/ascolta/inizio",
         R"({"applicazione":"nivara","modello":"piccolo","lingua":"it","modo":"automatico","parola":["nivara","seriale"]})"},
        {"ascolta conversazione",
         [](ClienteCantor& c) { return c.AscoltaInizio(std::nullopt, std::nullopt, 7).has_value(); }, "POST",
         "/v1/voce/ascolta/inizio", R"({"applicazione":"nivara","modo":"conversazione"})"},
        {"fine ascolto", [](ClienteCantor& c) { return c.AscoltaFine(QStringLiteral("d1")).has_value(); }, "POST",
         "/v1/voce/ascolta/fine", R"({"id":"d1"})"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        const size_t prima = server.Richieste().size();
        ASSERT_TRUE(caso.chiama(cliente)) << cliente.UltimoErrore().toStdString();
        EXPECT_EQ(cliente.UltimoErrore(), QString());
        EXPECT_EQ(cliente.UltimoCodice(), 200);
        const auto richieste = server.Richieste();
        ASSERT_EQ(richieste.size(), prima + 1);
        const RichiestaRicevuta& r = richieste.back();
        EXPECT_EQ(r.metodo, caso.metodo);
        EXPECT_EQ(r.percorso, caso.percorso);
        EXPECT_EQ(r.corpo, caso.corpo);
        EXPECT_EQ(r.Intestazione("authorization"), "Bearer segreto-123");
        EXPECT_EQ(r.Intestazione("user-agent"), "Cantor.Client/" + ClienteCantor::Versione().toStdString());
        EXPECT_FALSE(r.Ha("expect"));
        if (caso.corpo.empty()) {
            EXPECT_FALSE(r.Ha("content-type"));
            if (caso.metodo == "POST") {
                EXPECT_EQ(r.Intestazione("content-length"), "0");
            }
        } else {
            EXPECT_EQ(r.Intestazione("content-type"), "application/json; charset=utf-8");
        }
    }
}

TEST(ClienteCantorRichieste, VersioneDiTreNumeri)
{
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(ClienteCantor::Versione()).hasMatch());
}

// Replies are read member by member; missing or mistyped members give empty values.
TEST(ClienteCantorRisposte, StatoEAscoltoLettiDaiMembri)
{
    ServerCantor server;
    const std::string stato =
        R"({"versione":"2.1.0","voce_di_serie":"anna","ascolto_di_serie":"medio","lingua":"it",)"
        R"("caricati":["anna",3,"medio",null],"dispositivo":{"parla":"cuda","ascolta":"cpu","ascolta_modo":7},)"
        R"("in_coda":4,"gpu":true,"extra":{"x":1}})";
    server.Imposta("/v1/stato", Json(stato));
    server.Imposta("/v1/voce/ascolta/fine",
                   Json(R"({"id":"d9","testo":"apri la seriale","lingua":"it","modello":"medio","modo":"automatico",)"
                        R"("secondi":2.5,"ms":812.25,"persi":3,"tagliato":true})"));
    ClienteCantor cliente(Opzioni(server.Base()));

    const std::optional<StatoCantor> s = cliente.Stato();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Versione, QStringLiteral("2.1.0"));
    EXPECT_EQ(s->VoceDiSerie, QStringLiteral("anna"));
    EXPECT_EQ(s->AscoltoDiSerie, QStringLiteral("medio"));
    EXPECT_EQ(s->Lingua, QStringLiteral("it"));
    EXPECT_EQ(s->Caricati, (QStringList{QStringLiteral("anna"), QStringLiteral("medio")}));
    EXPECT_EQ(s->Parla, QStringLiteral("cuda"));
    EXPECT_EQ(s->Ascolta, QStringLiteral("cpu"));
    EXPECT_FALSE(s->AscoltaModo); // not a string
    EXPECT_EQ(s->Json, Q(stato));
    EXPECT_EQ(s->InCoda, 4);
    EXPECT_TRUE(s->Gpu);

    const std::optional<AscoltoCantor> a = cliente.AscoltaFine(QStringLiteral("d9"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Id, QStringLiteral("d9"));
    EXPECT_EQ(a->Testo, QStringLiteral("apri la seriale"));
    EXPECT_EQ(a->Lingua, QStringLiteral("it"));
    EXPECT_EQ(a->Modello, QStringLiteral("medio"));
    EXPECT_EQ(a->Modo, QStringLiteral("automatico"));
    EXPECT_DOUBLE_EQ(a->Secondi, 2.5);
    EXPECT_DOUBLE_EQ(a->Ms, 812.25);
    EXPECT_EQ(a->Persi, 3);
    EXPECT_TRUE(a->Tagliato);

    server.Imposta("/v1/stato", Json(R"({"versione":5,"caricati":"no","dispositivo":[1]})"));
    const std::optional<StatoCantor> vuoto = cliente.Stato();
    ASSERT_TRUE(vuoto);
    EXPECT_EQ(vuoto->Versione, QString());
    EXPECT_TRUE(vuoto->Caricati.isEmpty());
    EXPECT_FALSE(vuoto->Parla);
    EXPECT_EQ(vuoto->InCoda, 0);
    EXPECT_FALSE(vuoto->Gpu);
}

// Every way a request fails leaves its text and code; the next success clears them.
TEST(ClienteCantorErrori, TestiECodici)
{
    ServerCantor server;
    const QString base = Q(server.Base());
    struct Caso {
        const char* nome;
        std::string percorso;
        RispostaCantor risposta;
        std::function<bool(ClienteCantor&)> chiama; // true when the method reported the failure
        QString errore;                             // exact, or a prefix when it ends with "…"
        int codice;
    };
    RispostaCantor chiusa;
    chiusa.chiudiSenzaRisposta = true;
    RispostaCantor tagliata = Json(R"({"id":"u1"})");
    tagliata.lunghezzaDichiarata = 100;
    RispostaCantor testo = Json("  occupato, riprova  \n", 503);
    testo.tipo = "text/plain";
    const auto stato = [](ClienteCantor& c) { return !c.Stato(); };
    const auto parla = [](ClienteCantor& c) { return !c.Parla(QStringLiteral("x")); };
    const Caso casi[] = {
        {"401 con messaggio", "/v1/stato", Json(R"({"error":{"message":"chiave sbagliata"}})", 401), stato,
         QStringLiteral("401: chiave sbagliata"), 401},
        {"500 vuoto", "/v1/stato", Json("", 500), stato, QStringLiteral("500: nessuna spiegazione"), 500},
        {"503 testo", "/v1/stato", testo, stato, QStringLiteral("503: occupato, riprova"), 503},
        {"errore senza message", "/v1/stato", Json(R"({"error":{"codice":9}})", 400), stato,
         QStringLiteral(R"(400: {"error":{"codice":9}})"), 400},
        {"non JSON", "/v1/stato", Json("<html>"), stato, QStringLiteral("risposta di CANTOR non valida: …"), -1},
        {"vuota", "/v1/stato", Json(""), stato, QStringLiteral("risposta di CANTOR non valida: risposta vuota"), -1},
        {"senza id", "/v1/voce/parla", Json(R"({"altro":"u1"})"), parla,
         QStringLiteral("risposta di CANTOR senza «id»"), -1},
        {"id non testo", "/v1/voce/parla", Json(R"({"id":12})"), parla, QStringLiteral("risposta di CANTOR senza «id»"),
         -1},
        {"zitto senza numero", "/v1/voce/zitto", Json(R"({"zittite":"due"})"), [](ClienteCantor& c) { return c.Zitto() == -1; },
         QStringLiteral("risposta di CANTOR senza «zittite»"), -1},
        {"chiusa senza risposta", "/v1/stato", chiusa, stato,
         QStringLiteral("nessun CANTOR su ") + base + QStringLiteral(" (il server ha chiuso senza rispondere)"), 0},
        {"corpo tagliato", "/v1/voce/parla", tagliata, parla,
         QStringLiteral("connessione con CANTOR interrotta (risposta incompleta)"), 0},
    };
    ClienteCantor cliente(Opzioni(server.Base()));
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        server.Imposta(caso.percorso, caso.risposta);
        EXPECT_TRUE(caso.chiama(cliente));
        const QString errore = cliente.UltimoErrore();
        if (caso.errore.endsWith(u'…')) {
            EXPECT_TRUE(errore.startsWith(caso.errore.chopped(1))) << errore.toStdString();
        } else {
            EXPECT_EQ(errore, caso.errore);
        }
        EXPECT_EQ(cliente.UltimoCodice(), caso.codice);
        EXPECT_FALSE(errore.contains(QStringLiteral("segreto")));

        server.Imposta("/v1/stato", Json("{}"));
        ASSERT_TRUE(cliente.Stato());
        EXPECT_EQ(cliente.UltimoErrore(), QString());
        EXPECT_EQ(cliente.UltimoCodice(), 200);
    }
}

TEST(ClienteCantorErrori, NessunServer)
{
    const std::string base = "http://127.0.0.1:" + std::to_string(Nivara::Test::PortaChiusa());
    ClienteCantor cliente(Opzioni(base));
    EXPECT_FALSE(cliente.Stato());
    EXPECT_EQ(cliente.UltimoErrore(), QStringLiteral("nessun CANTOR su ") + Q(base) + QStringLiteral(" (connessione rifiutata)"));
    EXPECT_EQ(cliente.UltimoCodice(), 0);
    EXPECT_EQ(cliente.Zitto(), -1);
}

TEST(ClienteCantorErrori, ConnessioneCheNonSiApreInTempo)
{
    Nivara::Test::ServerPieno pieno;
    OpzioniCantor o = Opzioni("http://127.0.0.1:" + std::to_string(pieno.Porta()));
    o.AttesaConnessione = 300ms;
    ClienteCantor cliente(o);
    EXPECT_FALSE(cliente.Stato());
    EXPECT_EQ(cliente.UltimoErrore(), QStringLiteral("nessun CANTOR su ") + o.Base
                                          + QStringLiteral(" (connessione non riuscita entro 0.3 s)"));
    EXPECT_EQ(cliente.UltimoCodice(), 0);
}

// The end of a dictation has its own, longer limit; every other request gives up after the request limit.
TEST(ClienteCantorErrori, LimitiDelleRichieste)
{
    ServerCantor server;
    RispostaCantor lenta = Json(R"({"id":"d1","testo":"ciao"})");
    lenta.ritardo = 1500ms;
    server.Imposta("/v1/stato", lenta);
    server.Imposta("/v1/voce/ascolta/fine", lenta);
    OpzioniCantor o = Opzioni(server.Base());
    o.LimiteRichiesta = 1000ms;
    o.LimiteFineAscolto = 20000ms;
    ClienteCantor cliente(o);

    EXPECT_FALSE(cliente.Stato());
    EXPECT_EQ(cliente.UltimoErrore(), QStringLiteral("CANTOR su ") + o.Base + QStringLiteral(" non risponde entro 1 s"));
    EXPECT_EQ(cliente.UltimoCodice(), 0);

    const std::optional<AscoltoCantor> a = cliente.AscoltaFine(QStringLiteral("d1"));
    ASSERT_TRUE(a) << cliente.UltimoErrore().toStdString();
    EXPECT_EQ(a->Testo, QStringLiteral("ciao"));
}

TEST(ClienteCantorIndirizzo, IndirizziNonValidiNonPartono)
{
    struct Caso {
        const char* scritto;
        const char* mostrato;
        const char* motivo;
    };
    const Caso casi[] = {
        {"", "", "indirizzo vuoto"},
        {"ftp://127.0.0.1:11435", "ftp://127.0.0.1:11435", "serve un indirizzo http:// o https://"},
        {"127.0.0.1:11435", "127.0.0.1:11435", "serve un indirizzo http:// o https://"},
        {"http://", "http:", "manca il nome del server"},
        {"http://[::1", "http://[::1", "forma non valida"},
        {"http://utente:segreto@127.0.0.1:99999", "http://127.0.0.1:99999", "forma non valida"},
        {"http://127.0.0.1:11435/?x=1", "http://127.0.0.1:11435/?x=1", "un indirizzo di base non ha \"?\" ne' \"#\""},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.scritto);
        OpzioniCantor o = Opzioni(caso.scritto);
        ClienteCantor cliente(o);
        EXPECT_FALSE(cliente.Stato());
        EXPECT_EQ(cliente.UltimoErrore(), QStringLiteral("indirizzo non valido «") + QString::fromUtf8(caso.mostrato)
                                              + QStringLiteral("»: ") + QString::fromUtf8(caso.motivo));
        EXPECT_EQ(cliente.UltimoCodice(), 0);
    }
}

TEST(ClienteCantorIndirizzo, CredenzialiMaiNeiTesti)
{
    struct Caso {
        const char* scritto;
        const char* senza;
    };
    const Caso casi[] = {
        {"http://utente:segreto@127.0.0.1:1/x", "http://127.0.0.1:1/x"},
        {"http://utente:se@greto@host", "http://host"},
        {"https://utente@host:5?q=a@b", "https://host:5?q=a@b"},
        {"utente:segreto@host/x", "host/x"},
        {"http://host/percorso@qui", "http://host/percorso@qui"},
        {"http://[::1]:11435", "http://[::1]:11435"},
    };
    for (const Caso& caso : casi)
        EXPECT_EQ(IndirizzoCantor::SenzaCredenziali(QString::fromUtf8(caso.scritto)), QString::fromUtf8(caso.senza))
            << caso.scritto;

    // A real failure and a real connection with credentials in the address.
    const int porta = Nivara::Test::PortaChiusa();
    ClienteCantor rifiutato(Opzioni("http://utente:segreto@127.0.0.1:" + std::to_string(porta)));
    EXPECT_FALSE(rifiutato.Stato());
    EXPECT_EQ(rifiutato.UltimoErrore(), QStringLiteral("nessun CANTOR su http://127.0.0.1:") + QString::number(porta)
                                            + QStringLiteral(" (connessione rifiutata)"));

    ServerCantor server;
    RispostaCantor flusso;
    flusso.flusso = true;
    flusso.restaAperto = true;
    server.Imposta("/v1/voce/eventi?livello=0", flusso);
    ClienteCantor cliente(Opzioni("http://utente:segreto@127.0.0.1:" + std::to_string(server.Porta())));
    EXPECT_EQ(cliente.BaseMostrata(), Q(server.Base()));
    Nivara::Test::RaccoltaEventi eventi(cliente);
    cliente.AvviaEventi(false);
    ASSERT_TRUE(eventi.Aspetta(QStringLiteral("collegato"), 1));
    EXPECT_EQ(eventi.Eventi().front().Messaggio, Q(server.Base()));
    EXPECT_EQ(eventi.Eventi().front().ToString(), QStringLiteral("collegato: ") + Q(server.Base()));
    cliente.Dispose();
}

TEST(ClienteCantorChiave, SoloSuHttpsOQuestoComputer)
{
    struct Caso {
        const char* host;
        bool locale;
    };
    const Caso casi[] = {
        {"localhost", true},    {"LocalHost", true},     {"127.0.0.1", true},        {"127.255.3.4", true},
        {"::1", true},          {"0:0:0:0:0:0:0:1", true}, {"::ffff:127.0.0.1", true}, {"128.0.0.1", false},
        {"10.0.0.1", false},    {"192.168.1.2", false},  {"::2", false},             {"::ffff:10.0.0.1", false},
        {"localhost.example.com", false}, {"127.0.0.1.example.com", false}, {"", false},
    };
    for (const Caso& caso : casi)
        EXPECT_EQ(IndirizzoCantor::HostLocale(QString::fromLatin1(caso.host)), caso.locale) << caso.host;
    EXPECT_TRUE(IndirizzoCantor(QStringLiteral("https://cantor.example:443")).ChiaveAmmessa());
    EXPECT_TRUE(IndirizzoCantor(QStringLiteral("http://[::1]:11435")).ChiaveAmmessa());
    EXPECT_FALSE(IndirizzoCantor(QStringLiteral("http://cantor.example:11435")).ChiaveAmmessa());

    // With a token, plain http to another computer is refused before anything is sent; without a token the
    // address is the user's business. A request that does leave carries the token over loopback.
    const QString rifiuto =
        QStringLiteral("chiave di CANTOR non inviata: «http://192.0.2.1:11435» non usa https e non e' su questo computer");
    ClienteCantor remoto(Opzioni("http://utente:pw@192.0.2.1:11435"));
    EXPECT_FALSE(remoto.Stato());
    EXPECT_EQ(remoto.UltimoErrore(), rifiuto);
    EXPECT_EQ(remoto.UltimoCodice(), 0);
    EXPECT_FALSE(remoto.Parla(QStringLiteral("x")));
    EXPECT_EQ(remoto.UltimoErrore(), rifiuto);

    Nivara::Test::RaccoltaEventi eventi(remoto);
    remoto.AvviaEventi(true);
    ASSERT_TRUE(eventi.Aspetta(QStringLiteral("scollegato"), 1));
    EXPECT_EQ(eventi.Eventi().front().Messaggio, rifiuto);
    remoto.Dispose();

    // A token that would break the header line goes nowhere.
    ServerCantor server;
    server.Imposta("/v1/stato", Json("{}"));
    ClienteCantor rotto(Opzioni(server.Base(), QStringLiteral("abc\r\nX-Altro: 1")));
    EXPECT_FALSE(rotto.Stato());
    EXPECT_EQ(rotto.UltimoErrore(), QStringLiteral("richiesta non valida: la chiave contiene caratteri di controllo"));
    EXPECT_EQ(server.Conta("/v1/stato"), 0);

    // No token, no Authorization; a token set later is used from then on.
    ClienteCantor senza(Opzioni(server.Base(), QString()));
    ASSERT_TRUE(senza.Stato());
    EXPECT_FALSE(server.Richieste().back().Ha("authorization"));
    senza.ImpostaToken(QStringLiteral("nuovo"));
    ASSERT_TRUE(senza.Stato());
    EXPECT_EQ(server.Richieste().back().Intestazione("authorization"), "Bearer nuovo");
    EXPECT_EQ(senza.Opzioni().Token, QStringLiteral("nuovo"));
}

// The proxy variables of the environment never reroute the client.
TEST(ClienteCantorRete, MaiAttraversoUnProxy)
{
    ServerCantor server;
    server.Imposta("/v1/stato", Json(R"({"versione":"1"})"));
    const std::string morto = "http://127.0.0.1:" + std::to_string(Nivara::Test::PortaChiusa());
    const char* variabili[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"};
    for (const char* v : variabili)
        setenv(v, morto.c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    ClienteCantor cliente(Opzioni(server.Base()));
    const bool riuscito = cliente.Stato().has_value();
    for (const char* v : variabili)
        unsetenv(v);
    EXPECT_TRUE(riuscito) << cliente.UltimoErrore().toStdString();
    EXPECT_EQ(server.Conta("/v1/stato"), 1);
}

// Dispose ends a request in progress at once; afterwards every request fails and no reader starts.
TEST(ClienteCantorChiusura, DisposeInterrompeEPoiRifiuta)
{
    ServerCantor server;
    RispostaCantor lenta = Json("{}");
    lenta.ritardo = 30s;
    server.Imposta("/v1/stato", lenta);
    ClienteCantor cliente(Opzioni(server.Base()));

    auto richiesta = std::async(std::launch::async, [&] { return cliente.Stato().has_value(); });
    ASSERT_TRUE(server.Aspetta("/v1/stato", 1));
    cliente.Dispose();
    ASSERT_EQ(richiesta.wait_for(15s), std::future_status::ready);
    EXPECT_FALSE(richiesta.get());
    EXPECT_EQ(cliente.UltimoErrore(), QStringLiteral("il client e' chiuso"));

    EXPECT_FALSE(cliente.Parla(QStringLiteral("x")));
    EXPECT_EQ(cliente.UltimoErrore(), QStringLiteral("il client e' chiuso"));
    EXPECT_EQ(cliente.UltimoCodice(), 0);
    cliente.AvviaEventi(true);
    EXPECT_FALSE(cliente.EventiCollegati());
    cliente.Dispose(); // twice is fine
    EXPECT_EQ(server.Conta("/v1/voce/eventi"), 0);
}
