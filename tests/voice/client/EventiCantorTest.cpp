#include "voice/client/ClienteCantor.h"
#include "voice/client/EventoCantor.h"
#include "voice/client/RigheEventi.h"

#include "RaccoltaEventi.h"
#include "ServerCantor.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <utility>
#include <vector>

using namespace Cantor::Client;
using namespace std::chrono_literals;
using Nivara::Test::PassoFlusso;
using Nivara::Test::RaccoltaEventi;
using Nivara::Test::RispostaCantor;
using Nivara::Test::ServerCantor;

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

OpzioniCantor Veloci(const std::string& base)
{
    OpzioniCantor o;
    o.Base = Q(base);
    o.Token = QStringLiteral("segreto-123");
    o.PausaRiconnessione = 50ms;
    return o;
}

RispostaCantor Flusso(std::vector<PassoFlusso> passi, bool restaAperto)
{
    RispostaCantor r;
    r.flusso = true;
    r.passi = std::move(passi);
    r.restaAperto = restaAperto;
    return r;
}

using Coppie = std::vector<std::pair<QString, QString>>;

Coppie Leggi(const std::vector<std::string>& pezzi, int* righe = nullptr)
{
    Coppie fuori;
    int n = 0;
    RigheEventi r([&](const QString& t, const QString& d) { fuori.emplace_back(t, d); }, [&] { ++n; });
    for (const std::string& p : pezzi)
        r.Aggiungi(p.data(), p.size());
    if (righe)
        *righe = n;
    return fuori;
}

} // namespace

// The stream's framing, whole, cut at every byte and fed one byte at a time.
TEST(RigheEventi, EventiDaRigheQualunqueSiaIlTaglio)
{
    struct Caso {
        std::string flusso;
        Coppie attesi;
        int righe;
    };
    const Caso casi[] = {
        {"data: a\ndata: b\n\n", {{"message", "a\nb"}}, 3},
        {"event: pronto\n\n", {{"pronto", ""}}, 2},
        {": tieni\n:\n\n", {}, 3},
        {"event:  parla.fine \r\ndata:\t {\"id\":1}\r\n\r\n", {{"parla.fine", "{\"id\":1}"}}, 3},
        {"data: 1\r\rdata: 2\r\r", {{"message", "1"}, {"message", "2"}}, 4},
        {"id: 4\nretry: 5\ndata\ndata: z\n\n", {{"message", "z"}}, 5},
        {"data: \xC3\xA8 \xE2\x82\xAC\n\n", {{"message", QString::fromUtf8("è €")}}, 2},
        {"event: a\ndata: 1\n\ndata: 2\n\n", {{"a", "1"}, {"message", "2"}}, 5},
        {"data: resta\n", {}, 1},
        {"\n\n\ndata:x\n\n", {{"message", "x"}}, 5},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.flusso);
        int righe = 0;
        EXPECT_EQ(Leggi({caso.flusso}, &righe), caso.attesi);
        EXPECT_EQ(righe, caso.righe);
        for (size_t taglio = 1; taglio < caso.flusso.size(); ++taglio) {
            EXPECT_EQ(Leggi({caso.flusso.substr(0, taglio), caso.flusso.substr(taglio)}, &righe), caso.attesi)
                << "taglio " << taglio;
            EXPECT_EQ(righe, caso.righe) << "taglio " << taglio;
        }
        std::vector<std::string> byte;
        for (char c : caso.flusso)
            byte.emplace_back(1, c);
        EXPECT_EQ(Leggi(byte), caso.attesi);
    }
}

TEST(EventoCantor, DalServerEToString)
{
    struct Caso {
        const char* tipo;
        const char* dati;
        const char* testo;
    };
    const Caso casi[] = {
        {"ascolta.livello", R"({"livello":0.25})", "ascolta.livello 0.250"},
        {"ascolta.livello", R"({"livello":1})", "ascolta.livello 1.000"},
        {"altro", R"({"livello":0.25})", "altro"},
        {"parla.fine", R"({"id":"u1","applicazione":"nivara","zittito":true})", "parla.fine u1 [nivara] zittito"},
        {"ascolta.testo", R"({"testo":"ciao","messaggio":"parziale","id":7})", "ascolta.testo «ciao»: parziale"},
        {"errore", R"({"messaggio":"modello mancante"})", "errore: modello mancante"},
        {"message", "non json", "message"},
        {"message", "[1,2]", "message"},
    };
    for (const Caso& caso : casi) {
        const EventoCantor e = EventoCantor::DalServer(QString::fromUtf8(caso.tipo), QString::fromUtf8(caso.dati));
        EXPECT_EQ(e.ToString(), QString::fromUtf8(caso.testo)) << caso.dati;
        EXPECT_EQ(e.Json, QString::fromUtf8(caso.dati));
        EXPECT_EQ(e.Tipo, QString::fromUtf8(caso.tipo));
    }
    const EventoCantor e = EventoCantor::DalServer(QStringLiteral("x"), QStringLiteral(R"({"id":5,"zittito":"si"})"));
    EXPECT_EQ(e.Id, QString());
    EXPECT_FALSE(e.Zittito);
}

// A real stream: headers asked for, events in order on the reader thread, a failing subscriber skipped.
TEST(LettoreEventi, EventiDelFlussoSulFiloDelLettore)
{
    ServerCantor server;
    server.Imposta("/v1/voce/eventi?livello=0",
                   Flusso({{"event: pronto\ndata: {\"messaggio\":\"voci caricate\"}\n\n", 0ms},
                           {": tieni\n", 0ms},
                           {"data: a\n", 30ms},
                           {"data: b\n\n", 0ms},
                           {"event: parla.fine\r\ndata:  {\"id\":\"u7\",\"zittito\":true}\r\n\r\n", 0ms},
                           {"data: non json\n\n\n", 0ms}},
                          true));
    server.Imposta("/v1/voce/eventi", Flusso({}, true));
    ClienteCantor cliente(Veloci(server.Base()));
    cliente.Evento.Aggiungi([](ClienteCantor&, const EventoCantor&) { throw std::runtime_error("gestore rotto"); });
    RaccoltaEventi eventi(cliente);
    cliente.AvviaEventi(false);
    ASSERT_TRUE(eventi.AspettaTotale(5));
    EXPECT_TRUE(cliente.EventiCollegati());

    const auto e = eventi.Eventi();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].Tipo, QStringLiteral("collegato"));
    EXPECT_EQ(e[0].Messaggio, Q(server.Base()));
    EXPECT_EQ(e[1].ToString(), QStringLiteral("pronto: voci caricate"));
    EXPECT_EQ(e[2].Tipo, QStringLiteral("message"));
    EXPECT_EQ(e[2].Json, QStringLiteral("a\nb"));
    EXPECT_EQ(e[3].ToString(), QStringLiteral("parla.fine u7 zittito"));
    EXPECT_EQ(e[4].Json, QStringLiteral("non json"));
    for (const QString& filo : eventi.Fili())
        EXPECT_EQ(filo, QStringLiteral("Cantor.Client eventi"));

    const auto richieste = server.Richieste();
    ASSERT_EQ(richieste.size(), 1u);
    EXPECT_EQ(richieste[0].metodo, "GET");
    EXPECT_EQ(richieste[0].Intestazione("accept"), "text/event-stream");
    EXPECT_EQ(richieste[0].Intestazione("authorization"), "Bearer segreto-123");

    // Starting twice keeps the one reader; levels wanted use the plain path.
    cliente.AvviaEventi(true);
    cliente.FermaEventi();
    EXPECT_FALSE(cliente.EventiCollegati());
    cliente.AvviaEventi(true);
    ASSERT_TRUE(server.Aspetta("/v1/voce/eventi", 1));
    EXPECT_EQ(server.Conta("/v1/voce/eventi?livello=0"), 1);
}

// A stream the server drops is reported once, however many attempts fail, and reopened by itself.
TEST(LettoreEventi, PerditaSegnalataUnaVoltaERiconnessione)
{
    ServerCantor server;
    const std::string percorso = "/v1/voce/eventi?livello=0";
    server.Imposta(percorso, [](const Nivara::Test::RichiestaRicevuta&, int n) {
        if (n == 1)
            return Flusso({{"event: pronto\ndata: {}\n\n", 0ms}}, false);
        if (n <= 4) {
            RispostaCantor r;
            r.stato = 503;
            r.corpo = R"({"error":{"message":"occupato"}})";
            return r;
        }
        return Flusso({}, true);
    });
    ClienteCantor cliente(Veloci(server.Base()));
    RaccoltaEventi eventi(cliente);
    cliente.AvviaEventi(false);
    ASSERT_TRUE(eventi.Aspetta(QStringLiteral("collegato"), 2));
    EXPECT_EQ(server.Conta(percorso), 5);

    std::vector<QString> tipi;
    for (const auto& e : eventi.Eventi())
        tipi.push_back(e.Tipo);
    EXPECT_EQ(tipi, (std::vector<QString>{QStringLiteral("collegato"), QStringLiteral("pronto"),
                                          QStringLiteral("scollegato"), QStringLiteral("collegato")}));
    EXPECT_EQ(eventi.Eventi()[2].Messaggio, QStringLiteral("il server ha chiuso gli eventi"));

    // Refusals after a loss: the one report carries the first reason.
    ServerCantor muto;
    muto.Imposta(percorso, [](const Nivara::Test::RichiestaRicevuta&, int) {
        RispostaCantor r;
        r.stato = 401;
        return r;
    });
    ClienteCantor rifiutato(Veloci(muto.Base()));
    RaccoltaEventi perse(rifiutato);
    rifiutato.AvviaEventi(false);
    ASSERT_TRUE(muto.Aspetta(percorso, 4));
    rifiutato.FermaEventi();
    ASSERT_EQ(perse.Eventi().size(), 1u);
    EXPECT_EQ(perse.Eventi()[0].ToString(), QStringLiteral("scollegato: 401 da /v1/voce/eventi"));
}

TEST(LettoreEventi, NessunServerUnaSolaPerdita)
{
    const std::string base = "http://127.0.0.1:" + std::to_string(Nivara::Test::PortaChiusa());
    ClienteCantor cliente(Veloci(base));
    RaccoltaEventi eventi(cliente);
    cliente.AvviaEventi(true);
    ASSERT_TRUE(eventi.Aspetta(QStringLiteral("scollegato"), 1));
    std::this_thread::sleep_for(300ms); // several more attempts, 50 ms apart
    cliente.Dispose();
    ASSERT_EQ(eventi.Eventi().size(), 1u);
    EXPECT_EQ(eventi.Eventi()[0].Messaggio,
              QStringLiteral("nessun CANTOR su ") + Q(base) + QStringLiteral(" (connessione rifiutata)"));
}

// A stream silent beyond the limit is closed and reopened; keep-alive comments keep it open.
TEST(LettoreEventi, SilenzioChiudeCommentiMantengono)
{
    ServerCantor server;
    const std::string percorso = "/v1/voce/eventi?livello=0";
    server.Imposta(percorso, [](const Nivara::Test::RichiestaRicevuta&, int n) {
        RispostaCantor r = Flusso({{"event: pronto\ndata: {}\n\n", 0ms}}, true);
        if (n > 1) {
            r.mantieni = ":\n";
            r.intervallo = 100ms;
        }
        return r;
    });
    OpzioniCantor o = Veloci(server.Base());
    o.LimiteSilenzio = 1000ms;
    ClienteCantor cliente(o);
    RaccoltaEventi eventi(cliente);
    cliente.AvviaEventi(false);
    ASSERT_TRUE(eventi.Aspetta(QStringLiteral("collegato"), 2));
    ASSERT_EQ(eventi.Conta(QStringLiteral("scollegato")), 1);
    for (const auto& e : eventi.Eventi()) {
        if (e.Tipo == QStringLiteral("scollegato")) {
            EXPECT_EQ(e.Messaggio, QStringLiteral("connessione caduta (nessuna notizia da oltre 1 s)"));
        }
    }

    // The second stream sends only comments, ten a second: well past the limit it is still the same one.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(eventi.Conta(QStringLiteral("scollegato")), 1);
    EXPECT_EQ(server.Conta(percorso), 2);
    EXPECT_TRUE(cliente.EventiCollegati());
}

// Stopping ends the open stream at once, reports nothing more, and works from inside a handler too.
TEST(LettoreEventi, FermaSubitoAncheDaUnGestore)
{
    ServerCantor server;
    server.Imposta("/v1/voce/eventi", Flusso({{"event: pronto\ndata: {}\n\n", 0ms}}, true));
    {
        ClienteCantor cliente(Veloci(server.Base()));
        RaccoltaEventi eventi(cliente);
        cliente.AvviaEventi(true);
        ASSERT_TRUE(eventi.Aspetta(QStringLiteral("pronto"), 1));
        auto ferma = std::async(std::launch::async, [&] { cliente.FermaEventi(); });
        ASSERT_EQ(ferma.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(eventi.Eventi().size(), 2u);
        EXPECT_FALSE(cliente.EventiCollegati());
    }
    {
        ClienteCantor cliente(Veloci(server.Base()));
        std::promise<void> fermato;
        cliente.Evento.Aggiungi([&](ClienteCantor& c, const EventoCantor& e) {
            if (e.Tipo == QStringLiteral("pronto")) {
                c.Dispose();
                fermato.set_value();
            }
        });
        RaccoltaEventi eventi(cliente);
        cliente.AvviaEventi(true);
        ASSERT_EQ(fermato.get_future().wait_for(10s), std::future_status::ready);
        EXPECT_FALSE(cliente.Stato());
        EXPECT_EQ(cliente.UltimoErrore(), QStringLiteral("il client e' chiuso"));
    }
    EXPECT_EQ(server.Conta("/v1/voce/eventi"), 2);
}
