#include "VoceProva.h"

#include "transport/lines/LettoreRighe.h"
#include "voice/client/ClienteCantor.h"

#include <QCoreApplication>
#include <QProcess>

#include <QMap>

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

namespace Nivara::Test {

namespace {

using FUI::FLogLevel;

const std::string kParla = "/v1/voce/parla";

// A store in memory that counts its reads: each one is a walk of the store under its lock.
class ImpostazioniContate final : public FONDA::FSettings {
public:
    ImpostazioniContate() : FSettings(QString()) {}
    ~ImpostazioniContate() override { Release(); }

    int Letture() const { return letture_.load(); }

protected:
    std::optional<QString> Read(const QString& key) const override
    {
        ++letture_;
        const auto trovato = valori_.constFind(key);
        return trovato == valori_.cend() ? std::nullopt : std::optional<QString>(*trovato);
    }
    void Write(const QString& key, const QVariant& value) override { valori_[key] = Invariant(value); }
    std::optional<QStringList> ReadList(const QString&) const override { return std::nullopt; }
    void WriteList(const QString&, const QStringList&) override {}
    bool Delete(const QString& key) override { return valori_.remove(key) > 0; }
    QStringList AllKeys() const override { return valori_.keys(); }
    void Clear() override { valori_.clear(); }
    void Parse(const QString&) override {}
    QString Text() const override { return {}; }

private:
    QMap<QString, QString> valori_;
    mutable std::atomic<int> letture_{0};
};

// The received-line reader's view of the voice, as the sessions have it: lines are read while a client
// exists and the switch is on.
class Ascoltatore : public IParlatore {
public:
    bool LeggiRighe() const override { return Voce::Attiva() && Voce::LeggiRighe(); }
    void Parla(const QString& riga) override
    {
        {
            std::lock_guard lock(mutex_);
            righe_ << riga;
        }
        Voce::Parla(riga, false);
    }
    QStringList Righe()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(righe_, {});
    }

private:
    std::mutex mutex_;
    QStringList righe_;
};

} // namespace

TEST_F(VoceConServer, SpentaNonHaClienteEOgniChiamataNonFaNulla)
{
    Registro log;
    // Atomic because the connection notice arrives from another thread while this one is only
    // polling.
    std::atomic<int> cambiate{0};
    const int iscrizione = Voce::IscriviCambiata([&] { ++cambiate; });

    Accendi();
    EXPECT_TRUE(Voce::Attiva());
    EXPECT_EQ(log.Conta(FLogLevel::Info, QStringLiteral("CANTOR abilitato: ") + QString::fromStdString(server.Base())), 1);
    ASSERT_TRUE(Infine([] { return Voce::Collegato(); }));
    ASSERT_TRUE(Infine([&] { return cambiate.load() == 2; })); // configured, connected
    // A weak pointer watches the client without owning it; a shared one kept here would hold it
    // alive and the expiry check below could not pass.
    std::weak_ptr<Cantor::Client::ClienteCantor> vecchio = Voce::Cliente();
    ASSERT_FALSE(vecchio.expired());

    settings->Change(QStringLiteral("cantor.attivo"), false);
    // Read just before Configura and compared right after it without waiting: switching off must
    // give its one notice before the call returns.
    const int prima = cambiate.load();
    Voce::Configura(*settings);
    EXPECT_EQ(cambiate.load(), prima + 1);
    EXPECT_FALSE(Voce::Attiva());
    EXPECT_FALSE(Voce::Collegato());
    EXPECT_EQ(Voce::Cliente(), nullptr);
    // The dropped client is stopped and released on a task: its event reader is gone with it.
    ASSERT_TRUE(Voce::AttendiCompiti(20000));
    EXPECT_TRUE(vecchio.expired());

    Voce::Parla(QStringLiteral("niente"), true);
    Voce::Zitto();
    EXPECT_FALSE(Voce::InizioDettatura());
    bool chiamato = false;
    // Starts with a value, so finding nullopt later proves that the callback really assigned it.
    std::optional<QString> testo = QStringLiteral("x");
    Voce::FineDettatura([&](std::optional<QString> t) {
        chiamato = true;
        testo = std::move(t);
    });
    EXPECT_TRUE(chiamato); // at once, on this thread
    EXPECT_EQ(testo, std::nullopt);
    ASSERT_TRUE(Voce::AttendiCompiti(20000));
    // The event stream accounts for all the requests received, so the calls made while switched
    // off sent nothing.
    EXPECT_EQ(server.Richieste().size(), Su(kEventi).size());
    Voce::DisiscriviCambiata(iscrizione);
}

TEST_F(VoceConServer, EventiDelServerCambianoLoStatoCollegato)
{
    // The handler's n tells the first connection from the later ones: the first gets a stream that
    // ends, the reconnection gets one that stays open.
    server.Imposta(kEventi, [](const RichiestaRicevuta&, int n) {
        if (n > 1)
            return FlussoAperto();
        RispostaCantor r;
        r.flusso = true; // then the server closes the stream
        r.passi = {{"event: pronto\ndata: {}\n\n"},
                   {"event: errore\ndata: {\"messaggio\":\"modello non caricato\"}\n\n"},
                   {"event: parla.fine\ndata: {\"id\":\"u1\"}\n\n"}};
        return r;
    });
    Registro log;
    std::atomic<int> cambiate{0};
    const int iscrizione = Voce::IscriviCambiata([&] { ++cambiate; });

    Accendi();
    ASSERT_TRUE(Infine([&] { return log.Conta(FLogLevel::Warning, QStringLiteral("CANTOR scollegato: il server ha chiuso gli eventi")) == 1; }));
    // The second stream carries nothing but keep-alives, so being connected again must not depend
    // on receiving a "pronto" event.
    ASSERT_TRUE(Infine([&] { return log.Conta(FLogLevel::Info, QStringLiteral("CANTOR collegato")) == 2; }));
    EXPECT_TRUE(Voce::Collegato());
    EXPECT_EQ(log.Conta(FLogLevel::Warning, QStringLiteral("CANTOR: modello non caricato")), 1);
    // Configura, connected, lost, connected again; "pronto" while connected and other events change nothing.
    ASSERT_TRUE(Infine([&] { return cambiate.load() >= 4; }));
    EXPECT_EQ(cambiate.load(), 4);
    Voce::DisiscriviCambiata(iscrizione);
}

// Received lines are spoken in their order, one request after the other; a flood beyond what a slow server
// takes is dropped (once logged) instead of piling up a thread per line.
TEST_F(VoceConServer, LeRigheInCodaVannoInOrdineEUnDiluvioSiTaglia)
{
    server.Imposta(kParla, RispostaJson(R"({"id":"u"})"));
    Accendi();
    for (int i = 0; i < 60; ++i)
        Voce::Parla(QStringLiteral("riga %1").arg(i), false);
    ASSERT_TRUE(Voce::AttendiCompiti(20000));
    const auto parlate = Su(kParla);
    ASSERT_EQ(parlate.size(), 60u);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(Json(parlate[i].corpo)["testo"].toString(), QStringLiteral("riga %1").arg(i));

    // Made after the ordered lines, so the count below covers the flood alone.
    Registro log;
    RispostaCantor lenta = RispostaJson(R"({"id":"u"})");
    // At 300 ms a reply, 1000 texts sent one by one would take 300 s; the loop fills the queue far
    // faster than it drains.
    lenta.ritardo = std::chrono::milliseconds(300);
    server.Imposta(kParla, lenta);
    for (int i = 0; i < 1000; ++i)
        Voce::Parla(QStringLiteral("diluvio %1").arg(i), false);
    EXPECT_EQ(log.Conta(FLogLevel::Warning, QStringLiteral("CANTOR: troppi testi in coda, i nuovi si saltano")), 1);
    Voce::Ferma(); // the rest fails at once against a disposed client
    ASSERT_TRUE(Voce::AttendiCompiti(20000));
    // The server still holds the 60 earlier requests, so the limit on the total is 261, of which
    // at most 201 come from the flood.
    EXPECT_LE(Su(kParla).size(), 60u + 201u);
}

TEST_F(VoceConServer, ParlaMandaIlTestoPulitoConLaVoceELaCoda)
{
    server.Imposta(kParla, RispostaJson(R"({"id":"u1"})"));
    settings->Change(QStringLiteral("cantor.voce"), QStringLiteral(" Aria "));
    Accendi();
    Registro log;

    // The colour code after "pronto" leaves one space, the tab before "ok" another, and the ends
    // are trimmed: "pronto > ok".
    Voce::Parla(QStringLiteral("\x1b[1;32mpronto\x1b[0m>\tok\r\n"), false);
    // Waiting here fixes the order of the two requests, as the next text is sent with true and
    // does not queue behind others.
    ASSERT_TRUE(Voce::AttendiCompiti(20000));
    Voce::Parla(QStringLiteral("subito"), true);
    Voce::Parla(QStringLiteral("\x01\x02\x1b[0m\x7f"), true); // nothing left to say
    ASSERT_TRUE(Voce::AttendiCompiti(20000));

    const auto parlate = Su(kParla);
    ASSERT_EQ(parlate.size(), 2u);
    // Compared as raw text, this also pins the key order, the trimmed voice name and the absence
    // of "coda" when the argument is false; true sends "coda":false.
    EXPECT_EQ(parlate[0].corpo, R"({"testo":"pronto > ok","voce":"Aria","applicazione":"nivara"})");
    EXPECT_EQ(Json(parlate[1].corpo), Json(R"({"testo":"subito","voce":"Aria","coda":false,"applicazione":"nivara"})"));
    EXPECT_EQ(log.ContaInizio(FLogLevel::Warning, QStringLiteral("CANTOR non")), 0);

    server.Imposta(kParla, RispostaJson(R"({"error":{"message":"voce sconosciuta"}})", 500));
    server.Imposta("/v1/voce/zitto", RispostaJson(R"({"error":{"message":"niente da zittire"}})", 409));
    // One after the other: the client keeps one last error for all its requests, so two failing at once
    // could each report the other's reason.
    Voce::Parla(QStringLiteral("ancora"), false);
    ASSERT_TRUE(Voce::AttendiCompiti(20000));
    Voce::Zitto();
    ASSERT_TRUE(Voce::AttendiCompiti(20000));
    // The reason is the HTTP status followed by the message inside the reply's "error" object.
    EXPECT_EQ(log.Conta(FLogLevel::Warning, QStringLiteral("CANTOR non parla: 500: voce sconosciuta")), 1);
    EXPECT_EQ(log.Conta(FLogLevel::Warning, QStringLiteral("CANTOR non tace: 409: niente da zittire")), 1);
    EXPECT_EQ(Su("/v1/voce/zitto").size(), 1u);
}

// Every received chunk asks for the switch: the answer comes from memory, never from the store, and a
// change written and announced (RileggiImpostazioni) holds from the next chunk on.
TEST_F(VoceConServer, GliInterruttoriStannoInMemoriaEValgonoDalPezzoDopo)
{
    server.Imposta(kParla, RispostaJson(R"({"id":"u"})"));
    // The voice keeps the last store it was given, after the case too.
    static auto* contate = new ImpostazioniContate;
    contate->Change(QStringLiteral("cantor.attivo"), true);
    contate->Change(QStringLiteral("cantor.indirizzo"), QString::fromStdString(server.Base()));
    contate->Change(QStringLiteral("cantor.voce"), QStringLiteral("Aria"));
    Voce::Configura(*contate);
    // Once connected the token has been read: nothing else of the voice reads the store by itself.
    ASSERT_TRUE(Infine([] { return Voce::Collegato(); }));
    EXPECT_FALSE(Voce::LeggiRighe());
    EXPECT_TRUE(Voce::Avvisi());
    EXPECT_TRUE(Voce::InvioDettatura());

    Ascoltatore ascoltatore;
    LettoreRighe lettore(&ascoltatore);
    const auto pezzo = [&](const char* testo) { lettore.Aggiungi(testo, static_cast<int>(std::strlen(testo))); };
    pezzo("spenta\n");
    EXPECT_TRUE(ascoltatore.Righe().isEmpty());

    struct Passo {
        bool acceso;
        const char* pezzo;
        QStringList lette;
    } passi[] = {
        {true, "uno\r\ndue\n", {"uno", "due"}},
        {false, "tre\n", {}},
        {true, "quattro\n", {"quattro"}},
    };
    for (const Passo& p : passi) {
        contate->Change(QStringLiteral("cantor.leggi_righe"), p.acceso);
        EXPECT_EQ(Voce::LeggiRighe(), !p.acceso) << "unannounced, the change is not seen yet";
        Voce::RileggiImpostazioni();
        const int letture = contate->Letture();
        for (int i = 0; i < 100; ++i)
            pezzo("\r");
        pezzo(p.pezzo);
        EXPECT_EQ(ascoltatore.Righe(), p.lette) << p.pezzo;
        EXPECT_EQ(contate->Letture(), letture) << "a chunk read the store: " << p.pezzo;
    }
    // The lines spoken went out with the voice as last read.
    ASSERT_TRUE(Voce::AttendiCompiti(20000));
    const auto parlate = Su(kParla);
    ASSERT_EQ(parlate.size(), 3u);
    EXPECT_EQ(Json(parlate[2].corpo)["voce"].toString(), QStringLiteral("Aria"));

    contate->Change(QStringLiteral("cantor.avvisi"), false);
    contate->Change(QStringLiteral("cantor.invio_dettatura"), false);
    Voce::RileggiImpostazioni();
    EXPECT_FALSE(Voce::Avvisi());
    EXPECT_FALSE(Voce::InvioDettatura());
}

TEST(VocePulito, RendeIlTestoPronunciabile)
{
    const QString lunga(2500, u'a');
    // The emoji takes two UTF-16 units, at positions 599 and 600. A plain cut at 600 would keep
    // half of the pair, so the expected result stops at 599.
    const QString faccina = QString(599, u'b') + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("dopo");
    // Escape sequences become a space, then runs of spaces shrink to one and the ends are trimmed.
    // U+009B is replaced as a single character, so its "31m" stays. Literals are split where a
    // following letter or digit would be read as part of the hex escape.
    const struct {
        QString testo;
        QString atteso;
    } casi[] = {
        {QStringLiteral("\x1b[01;32mutente@host\x1b[0m:~$ "), QStringLiteral("utente@host :~$")},
        {QStringLiteral("a\x1b]0;titolo\x07" "b"), QStringLiteral("a b")},
        {QStringLiteral("x\x1bMy"), QStringLiteral("x y")},
        {QStringLiteral("uno\r\ndue\tTre\x0c"), QStringLiteral("uno due Tre")},
        {QStringLiteral("  molti    spazi  "), QStringLiteral("molti spazi")},
        {QString::fromUtf8("citt\xC3\xA0\xC2\x9B" "31m"), QString::fromUtf8("citt\xC3\xA0 31m")},
        {QStringLiteral("\x01\x02\x7f\x1b[2J\t\r\n"), QString()},
        {lunga, QString(600, u'a')},
        {faccina, QString(599, u'b')},
    };
    for (const auto& c : casi)
        EXPECT_EQ(Voce::Pulito(c.testo), c.atteso) << c.testo.toStdString();
}

TEST(VoceDettato, SoloTestoStampabile)
{
    // Unlike Pulito, control characters such as ESC vanish without leaving a space, so "[2J"
    // remains as text. Line breaks, including U+0085, and tabs do become spaces. QStringLiteral
    // keeps the embedded zero, where fromUtf8 on a plain char pointer would stop at it.
    const struct {
        QString testo;
        QString atteso;
    } casi[] = {
        {QStringLiteral("ciao mondo"), QStringLiteral("ciao mondo")},
        {QStringLiteral("riga uno\r\nriga due\nriga tre\rfine"), QStringLiteral("riga uno riga due riga tre fine")},
        {QStringLiteral("\x1b[2Jpulito"), QStringLiteral("[2Jpulito")},
        {QStringLiteral("a\x7f" "b\x03" "c\x00" "d"), QStringLiteral("abcd")},
        {QStringLiteral("uno\tdue"), QStringLiteral("uno due")},
        {QString::fromUtf8("\xC2\x9B" "31m\xC2\x85" "dopo"), QStringLiteral("31m dopo")},
        {QString::fromUtf8("  gi\xC3\xA0 fatto \xE2\x80\xA8"), QString::fromUtf8("gi\xC3\xA0 fatto")},
        {QStringLiteral("\r\n"), QString()},
    };
    for (const auto& c : casi)
        EXPECT_EQ(Voce::Dettato(c.testo), c.atteso) << c.testo.toStdString();
}

TEST(VoceProva, ServerAssente)
{
    const QString base = QStringLiteral("http://127.0.0.1:") + QString::number(PortaChiusa());
    const QString testo = Voce::Prova(base, QString());
    // Only the start is compared, leaving room for further detail after the address.
    EXPECT_TRUE(testo.startsWith(QStringLiteral("CANTOR non risponde su ") + base + QStringLiteral(": nessun CANTOR su ") + base))
        << testo.toStdString();
}

TEST(VoceProva, ServerPresenteRispondeEParla)
{
    // The second case leaves out "gpu" and the key: the answer must then lack ", GPU" and the
    // requests must carry no bearer token.
    const struct {
        std::string stato;
        QString chiave;
        QString atteso;
    } casi[] = {
        {R"({"versione":"2.1.0","voce_di_serie":"Aria","ascolto_di_serie":"whisper-small","lingua":"it","gpu":true})",
         QStringLiteral("tok-prova"), QStringLiteral("CANTOR 2.1.0 risponde: voce Aria, ascolto whisper-small, lingua it, GPU")},
        {R"({"versione":"1.0.0","voce_di_serie":"Eco","ascolto_di_serie":"base","lingua":"en"})", QString(),
         QStringLiteral("CANTOR 1.0.0 risponde: voce Eco, ascolto base, lingua en")},
    };
    for (const auto& c : casi) {
        // A new server for each case keeps the request count at two: first the status, then the
        // spoken sentence.
        ServerCantor server;
        server.Imposta("/v1/stato", RispostaJson(c.stato));
        server.Imposta(kParla, RispostaJson(R"({"id":"p1"})"));
        EXPECT_EQ(Voce::Prova(QString::fromStdString(server.Base()), c.chiave), c.atteso);

        const auto richieste = server.Richieste();
        ASSERT_EQ(richieste.size(), 2u);
        EXPECT_EQ(richieste[0].percorso, "/v1/stato");
        EXPECT_EQ(richieste[1].percorso, kParla);
        EXPECT_EQ(richieste[1].corpo, R"({"testo":"NIVARA collegato a CANTOR.","applicazione":"nivara"})");
        for (const auto& r : richieste)
            EXPECT_EQ(r.Intestazione("authorization"), c.chiave.isEmpty() ? std::string() : "Bearer " + c.chiave.toStdString());
    }
}

// The main window's end: Ferma while a request is still out, then the process ends, with or without the
// application object going first. The end must be clean and must not hang.
TEST(VoceUscita, FermaPoiFinePulita)
{
    for (const char* modo : {"ritorno", "exit"}) {
        ServerCantor server;
        server.Imposta(kEventi, FlussoAperto());
        RispostaCantor lenta = RispostaJson(R"({"id":"u9"})");
        // The child calls Ferma about 100 ms after speaking, so a reply held for 30 s is still
        // pending when it ends.
        lenta.ritardo = std::chrono::seconds(30);
        server.Imposta(kParla, lenta);
        TestFolder cartella;

        QProcess figlio;
        // The child inherits the environment, including the private bus marker, so main goes
        // straight to the child mode instead of starting another bus.
        figlio.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--figlio-uscita"), QString::fromStdString(server.Base()), QString::fromLatin1(modo),
                      cartella.File(QStringLiteral("nivara.ini"))});
        ASSERT_TRUE(figlio.waitForFinished(60000)) << modo;
        const QString uscita = QString::fromUtf8(figlio.readAllStandardOutput());
        // A crash by signal shows here as CrashExit; the exit code alone would not be a reliable
        // sign of it.
        EXPECT_EQ(figlio.exitStatus(), QProcess::NormalExit) << modo;
        EXPECT_EQ(figlio.exitCode(), 0) << modo << figlio.readAllStandardError().toStdString();
        // The child exits with 0 even if it never connected, so its output has to be checked as
        // well.
        EXPECT_TRUE(uscita.contains(QStringLiteral("collegato=si"))) << modo;
        EXPECT_TRUE(uscita.contains(QStringLiteral("fermato=si"))) << modo;
        // Proves that the request really reached the server, without which the child would have
        // ended with nothing pending.
        EXPECT_TRUE(server.Aspetta(kParla, 1)) << modo;
    }
}

} // namespace Nivara::Test
