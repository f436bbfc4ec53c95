// The table of the 22 tools: their order, schemas, descriptions and how each reaches the window or a session.
#include "assistant/tools/McpServer.h"
#include "assistant/tools/VerificaConnessione.h"

#include "connections/record/Tipi.h"
#include "fui/log/FLog.h"

#include <QObject>
#include <QThread>

#include <memory>

#include <QStringList>

#include <algorithm>

namespace Nivara {

using FONDA::FChiamataMcp;
using FONDA::FRisultatoMcp;

namespace {

const QString Intero = QStringLiteral("integer");
const QString Stringa = QStringLiteral("string");
const QString Booleano = QStringLiteral("boolean");

QString S(const char* testo)
{
    return QString::fromUtf8(testo);
}

// A normal result, whatever the text says.
FRisultatoMcp Normale(const QString& testo)
{
    FRisultatoMcp risultato;
    risultato.AggiungiTesto(testo);
    return risultato;
}

QString UltimeRighe(int richieste)
{
    const int k = std::clamp(richieste, 1, 2000);
    const std::vector<FUI::FLogEntryPtr> voci = FUI::FLog::Recent();
    const std::size_t da = voci.size() > static_cast<std::size_t>(k) ? voci.size() - static_cast<std::size_t>(k) : 0;
    QStringList righe;
    for (std::size_t i = da; i < voci.size(); ++i)
        righe << voci[i]->ToString();
    return righe.join(u'\n');
}

} // namespace

void McpServer::Strumenti()
{
    FONDA::FServerMcp& s = *server_;
    const QString nome = QStringLiteral("nome");
    const QString sessione = QStringLiteral("sessione");
    const auto n = [sessione](const FChiamataMcp& c) { return c.Intero(sessione, 0); };

    s.Aggiungi(QStringLiteral("elenca_sessioni"),
               S("I terminali aperti in NIVARA: numero, connessione, se sta in una scheda o in una finestra; * e' "
                 "quello attivo."),
               Oggetto({}, {}), [this](const FChiamataMcp&) { return Normale(Ui([this] { return finestra_.McpSessioni(); })); },
               true);

    s.Aggiungi(QStringLiteral("nuova_sessione"),
               S("Apre un terminale nuovo (una scheda); con connessione apre subito quella salvata."),
               Oggetto({Proprieta(QStringLiteral("connessione"), Stringa, S("nome di una connessione salvata"))}, {}),
               [this](const FChiamataMcp& c) {
                   const QString connessione = c.Testo(QStringLiteral("connessione"), {});
                   if (QThread::currentThread() == contesto_->thread())
                       return Esito(Ui([&] { return finestra_.McpNuovaSessione(connessione); }));
                   // As connetti: the attempt runs off the UI thread, its end is awaited here.
                   const std::shared_ptr<RispostaAttesa> risposta =
                       Ui([&] { return finestra_.McpAvviaNuovaSessione(connessione); });
                   return Esito(Attendi(*risposta));
               },
               false);

    s.Aggiungi(QStringLiteral("chiudi_sessione"), S("Chiude un terminale (e la sua connessione)."), Schema({}, {}),
               [this, n](const FChiamataMcp& c) {
                   const int numero = n(c);
                   return Esito(Ui([&] { return finestra_.McpChiudiSessione(numero); }));
               },
               false);

    s.Aggiungi(QStringLiteral("rinomina_sessione"),
               S("Da' un nome al terminale (scheda e titolo della finestra); vuoto: torna automatico."),
               Schema({Proprieta(nome, Stringa)}, {nome}),
               [this, n, nome](const FChiamataMcp& c) {
                   const int numero = n(c);
                   const QString testo = c.Testo(nome, {});
                   return Esito(Ui([&] { return finestra_.McpRinomina(numero, testo); }));
               },
               false);

    s.Aggiungi(QStringLiteral("stacca_sessione"),
               S("Porta un terminale in una finestra sua (staccata vero) o lo rimette fra le schede (falso)."),
               Schema({Proprieta(QStringLiteral("staccata"), Booleano, {}, QStringLiteral("true"))}, {}),
               [this, n](const FChiamataMcp& c) {
                   const int numero = n(c);
                   const bool staccata = c.Booleano(QStringLiteral("staccata"), true);
                   return Esito(Ui([&] { return finestra_.McpStacca(numero, staccata); }));
               },
               false);

    s.Aggiungi(QStringLiteral("elenca_connessioni"),
               S("Le connessioni salvate (nome e riassunto) e in quale sessione sono aperte."), Oggetto({}, {}),
               [this](const FChiamataMcp&) { return Normale(Ui([this] { return finestra_.McpElenco(); })); }, true);

    s.Aggiungi(QStringLiteral("stato"), S("Se il terminale e' connesso, a cosa, e la sua misura."), Schema({}, {}),
               [this](const FChiamataMcp& c) {
                   return SuSessione(c, [](ISessioneMcp& t) { return QStringLiteral("ok: ") + t.McpStato(); });
               },
               true);

    s.Aggiungi(QStringLiteral("elenca_porte"), S("Le porte seriali del sistema."), Oggetto({}, {}),
               [this](const FChiamataMcp&) { return Normale(Ui([this] { return finestra_.McpPorte(); })); }, true);

    s.Aggiungi(QStringLiteral("connetti"), S("Apre una connessione salvata nel terminale (chiude quella che c'era)."),
               Schema({Proprieta(nome, Stringa, S("il nome della connessione salvata"))}, {nome}),
               [this, nome](const FChiamataMcp& c) {
                   const QString connessione = c.Richiesto(nome);
                   if (QThread::currentThread() == contesto_->thread())
                       return SuSessione(c, [&](ISessioneMcp& t) { return t.McpConnetti(connessione); });
                   // The attempt runs off the UI thread; its end (at most the connect limit) is awaited here.
                   std::shared_ptr<RispostaAttesa> risposta;
                   const FRisultatoMcp avvio = SuSessione(c, [&](ISessioneMcp& t) {
                       risposta = t.McpAvviaConnetti(connessione);
                       return QStringLiteral("ok");
                   });
                   if (!risposta)
                       return avvio;
                   return Esito(Attendi(*risposta));
               },
               false);

    s.Aggiungi(
        QStringLiteral("salva_connessione"), S("Crea o sostituisce una connessione con nome (non la apre)."),
        Oggetto({Proprieta(nome, Stringa), Proprieta(QStringLiteral("tipo"), Stringa, {}, {}, Tipi::Elenco()),
                 Proprieta(QStringLiteral("porta"), Stringa, S("seriale: /dev/cu.usbserial-..., /dev/ttyUSB0")),
                 Proprieta(QStringLiteral("baud"), Intero),
                 Proprieta(QStringLiteral("formato"), Stringa, S("8N1, 8E1, 7E1...")),
                 Proprieta(QStringLiteral("host"), Stringa, S("rete: host; SSH: utente@host")),
                 Proprieta(QStringLiteral("numero_porta"), Intero, S("porta TCP")),
                 Proprieta(QStringLiteral("chiave_ssh"), Stringa, S("SSH: file della chiave privata OpenSSH")),
                 Proprieta(QStringLiteral("opzioni_ssh"), Stringa), Proprieta(QStringLiteral("eco"), Booleano),
                 Proprieta(QStringLiteral("lf"), Booleano),
                 Proprieta(QStringLiteral("cr"), Booleano, S("CR ricevuto non seguito da LF mostrato come CR+LF")),
                 Proprieta(QStringLiteral("invio"), Stringa, {}, {},
                           {QStringLiteral("CR"), QStringLiteral("LF"), QStringLiteral("CR+LF")})},
                {nome, QStringLiteral("tipo")}),
        [this, nome](const FChiamataMcp& c) {
            Connessione record;
            record.Nome = c.Richiesto(nome).trimmed();
            record.Tipo = c.Richiesto(QStringLiteral("tipo"));
            record.Porta = c.Testo(QStringLiteral("porta"), {});
            record.Baud = c.Intero(QStringLiteral("baud"), 115200);
            record.Formato = c.Testo(QStringLiteral("formato"), QStringLiteral("8N1"));
            record.Host = c.Testo(QStringLiteral("host"), {});
            record.ChiaveSsh = c.Testo(QStringLiteral("chiave_ssh"), {});
            record.OpzioniSsh = c.Testo(QStringLiteral("opzioni_ssh"), {});
            record.Eco = c.Booleano(QStringLiteral("eco"), false);
            record.Lf = c.Booleano(QStringLiteral("lf"), true);
            record.Cr = c.Booleano(QStringLiteral("cr"), false);
            record.Invio = c.Testo(QStringLiteral("invio"), QStringLiteral("CR"));
            record.DaAssistente = true;
            record.Numero = c.Intero(QStringLiteral("numero_porta"), Tipi::PortaDiSerie(record.Tipo));
            if (const auto rifiuto = VerificaConnessione::Rifiuto(record))
                return FRisultatoMcp::DiErrore(*rifiuto);
            return Esito(Ui([&] { return finestra_.McpSalva(record); }));
        },
        false);

    s.Aggiungi(QStringLiteral("disconnetti"), S("Chiude la connessione del terminale (il terminale resta)."),
               Schema({}, {}),
               [this](const FChiamataMcp& c) { return SuSessione(c, [](ISessioneMcp& t) { return t.McpDisconnetti(); }); },
               false);

    s.Aggiungi(QStringLiteral("invia"),
               S("Manda un testo alla connessione, come se fosse scritto sulla tastiera. Con invio vero (di serie) "
                 "aggiunge il tasto Invio. Le sequenze di escape si scrivono in JSON (\\u001b)."),
               Schema({Proprieta(QStringLiteral("testo"), Stringa),
                       Proprieta(QStringLiteral("invio"), Booleano, {}, QStringLiteral("true"))},
                      {QStringLiteral("testo")}),
               [this](const FChiamataMcp& c) {
                   const QString testo = c.Testo(QStringLiteral("testo"), {});
                   const bool invio = c.Booleano(QStringLiteral("invio"), true);
                   return SuSessione(c, [&](ISessioneMcp& t) { return t.McpInvia(testo, invio); });
               },
               false);

    s.Aggiungi(QStringLiteral("invia_tasto"),
               S("Manda un tasto: invio, tab, esc, su, giu, destra, sinistra, inizio, fine, pagsu, paggiu, canc, "
                 "f1..f12, oppure ctrl+lettera (ctrl+c, ctrl+d, ctrl+z, ctrl+])."),
               Schema({Proprieta(QStringLiteral("tasto"), Stringa)}, {QStringLiteral("tasto")}),
               [this](const FChiamataMcp& c) {
                   const QString tasto = c.Richiesto(QStringLiteral("tasto"));
                   return SuSessione(c, [&](ISessioneMcp& t) { return t.McpTasto(tasto); });
               },
               false);

    s.Aggiungi(QStringLiteral("leggi_uscita"),
               S("Il testo arrivato dalla connessione dall'ultima lettura (senza colori). Aspetta al piu' attesa_ms "
                 "che arrivi qualcosa; con fino_a aspetta finche' l'uscita contiene quel testo (es. il prompt "
                 "\u00AB$ \u00BB o \u00ABlogin:\u00BB)."),
               Schema({Proprieta(QStringLiteral("attesa_ms"), Intero, {}, QStringLiteral("2000")),
                       Proprieta(QStringLiteral("fino_a"), Stringa)},
                      {}),
               [this](const FChiamataMcp& c) {
                   const int attesa = std::clamp(c.Intero(QStringLiteral("attesa_ms"), 2000), 0, 120000);
                   const QString finoA = c.Testo(QStringLiteral("fino_a"), {});
                   return FuoriSessione(c, [&](ISessioneMcp& t) { return t.McpLeggiUscita(attesa, finoA); });
               },
               true);

    s.Aggiungi(QStringLiteral("leggi_schermo"),
               S("Il testo dello schermo del terminale, riga per riga, con la posizione del cursore."),
               Schema({Proprieta(QStringLiteral("storico"), Intero, S("righe di storico da aggiungere sopra"),
                                 QStringLiteral("0"))},
                      {}),
               [this](const FChiamataMcp& c) {
                   const int storico = std::clamp(c.Intero(QStringLiteral("storico"), 0), 0, 5000);
                   return FuoriSessione(c, [&](ISessioneMcp& t) { return t.McpSchermo(storico); });
               },
               true);

    s.Aggiungi(QStringLiteral("schermata"), S("L'immagine del terminale (PNG), per vedere colori e disposizione."),
               Schema({}, {}),
               [this, n](const FChiamataMcp& c) {
                   const int numero = n(c);
                   const std::optional<QByteArray> png = Ui([&]() -> std::optional<QByteArray> {
                       const std::shared_ptr<ISessioneMcp> t = finestra_.TrovaSessione(numero);
                       return t ? t->McpSchermata() : std::nullopt;
                   });
                   if (!png || png->isEmpty())
                       return FRisultatoMcp::DiErrore(QStringLiteral("schermata non riuscita (sessione %1)").arg(numero));
                   FRisultatoMcp risultato;
                   risultato.AggiungiImmagine(*png, QStringLiteral("image/png"));
                   return risultato;
               },
               true);

    s.Aggiungi(QStringLiteral("pulisci"), S("Pulisce lo schermo e lo storico del terminale."), Schema({}, {}),
               [this](const FChiamataMcp& c) { return SuSessione(c, [](ISessioneMcp& t) { return t.McpPulisci(); }); },
               false);

    s.Aggiungi(QStringLiteral("esadecimale"),
               S("Vista esadecimale (vero) o testo (falso) del terminale; in un ponte cambia il modo delle due "
                 "colonne."),
               Schema({Proprieta(QStringLiteral("attivo"), Booleano, {}, QStringLiteral("true"))}, {}),
               [this](const FChiamataMcp& c) {
                   const bool attivo = c.Booleano(QStringLiteral("attivo"), true);
                   return SuSessione(c, [&](ISessioneMcp& t) {
                       t.ImpostaEsadecimale(attivo);
                       return QStringLiteral("ok");
                   });
               },
               false);

    s.Aggiungi(QStringLiteral("apri_ponte"),
               S("Apre un ponte (sniffer) in un terminale nuovo fra due connessioni salvate: quello che arriva da A "
                 "va a B e viceversa. leggi_uscita restituisce il traffico, riga per riga, con la direzione (A\u2192B, "
                 "B\u2192A) e il tempo dal pacchetto prima."),
               Oggetto({Proprieta(QStringLiteral("a"), Stringa), Proprieta(QStringLiteral("b"), Stringa)},
                       {QStringLiteral("a"), QStringLiteral("b")}),
               [this](const FChiamataMcp& c) {
                   const QString a = c.Richiesto(QStringLiteral("a"));
                   const QString b = c.Richiesto(QStringLiteral("b"));
                   if (QThread::currentThread() == contesto_->thread())
                       return Esito(Ui([&] { return finestra_.McpNuovoPonte(a, b); }));
                   // Both sides open off the UI thread, as connetti's attempt; their end is awaited here.
                   const std::shared_ptr<RispostaAttesa> risposta =
                       Ui([&] { return finestra_.McpAvviaNuovoPonte(a, b); });
                   return Esito(Attendi(*risposta));
               },
               false);

    s.Aggiungi(QStringLiteral("elenca_macro"), S("Le macro salvate (nome, tasto, righe)."), Oggetto({}, {}),
               [this](const FChiamataMcp&) { return Normale(Ui([this] { return finestra_.McpMacro(); })); }, true);

    s.Aggiungi(QStringLiteral("esegui_macro"), S("Manda una macro salvata al terminale."),
               Schema({Proprieta(nome, Stringa)}, {nome}),
               [this, n, nome](const FChiamataMcp& c) {
                   const int numero = n(c);
                   const QString macro = c.Richiesto(nome);
                   return Esito(Ui([&] { return finestra_.McpEseguiMacro(macro, numero); }));
               },
               false);

    s.Aggiungi(QStringLiteral("log"),
               S("Le ultime righe del log di NIVARA (errori, eventi, connessioni; [n] e' la sessione)."),
               Oggetto({Proprieta(QStringLiteral("righe"), Intero, {}, QStringLiteral("50"))}, {}),
               [](const FChiamataMcp& c) { return Normale(UltimeRighe(c.Intero(QStringLiteral("righe"), 50))); },
               true);

    // A file sent or received by the session: the path is checked against the assistant's folder by the
    // session; the answer is awaited here, off the UI thread, at most attesa_ms.
    const auto trasferisci = [this, n](const FChiamataMcp& c, bool invia, const QString& chiave) {
        const int numero = n(c);
        const QString percorso = c.Richiesto(chiave);
        const QString protocollo = c.Testo(QStringLiteral("protocollo"), QStringLiteral("zmodem"));
        const int attesa = std::clamp(c.Intero(QStringLiteral("attesa_ms"), 60000), 0, 55000);
        std::shared_ptr<ISessioneMcp> t;
        const std::shared_ptr<RispostaAttesa> risposta = Ui([&] {
            t = finestra_.TrovaSessione(numero);
            if (t)
                return t->McpAvviaFile(invia, percorso, protocollo);
            auto nessuna = std::make_shared<RispostaAttesa>();
            nessuna->Dai(NonTrovata(numero));
            return nessuna;
        });
        if (const std::optional<QString> testo = risposta->Attendi(std::chrono::milliseconds(attesa)))
            return Esito(*testo);
        return Esito(Ui([&] { return t->McpFileInCorso(); }));
    };

    s.Aggiungi(QStringLiteral("invia_file"),
               S("Manda alla connessione un file della cartella dell'assistente: grezzo, XMODEM, XMODEM-1K, YMODEM "
                 "o ZMODEM (di serie). Aspetta la fine al piu' attesa_ms; se non basta risponde \u00abin corso\u00bb "
                 "e stato mostra l'avanzamento."),
               Schema({Proprieta(QStringLiteral("file"), Stringa, S("percorso nella cartella dell'assistente")),
                       Proprieta(QStringLiteral("protocollo"), Stringa, {}, {},
                                 {QStringLiteral("grezzo"), QStringLiteral("xmodem"), QStringLiteral("xmodem-1k"),
                                  QStringLiteral("ymodem"), QStringLiteral("zmodem")}),
                       Proprieta(QStringLiteral("attesa_ms"), Intero, {}, QStringLiteral("60000"))},
                      {QStringLiteral("file")}),
               [trasferisci](const FChiamataMcp& c) { return trasferisci(c, true, QStringLiteral("file")); }, false);

    s.Aggiungi(QStringLiteral("ricevi_file"),
               S("Riceve dalla connessione un file, con XMODEM, YMODEM o ZMODEM (di serie), in una cartella dentro "
                 "quella dell'assistente. Aspetta la fine al piu' attesa_ms; se non basta risponde \u00abin corso\u00bb "
                 "e stato mostra l'avanzamento."),
               Schema({Proprieta(QStringLiteral("cartella"), Stringa, S("cartella in quella dell'assistente")),
                       Proprieta(QStringLiteral("protocollo"), Stringa, {}, {},
                                 {QStringLiteral("xmodem"), QStringLiteral("ymodem"), QStringLiteral("zmodem")}),
                       Proprieta(QStringLiteral("attesa_ms"), Intero, {}, QStringLiteral("60000"))},
                      {QStringLiteral("cartella")}),
               [trasferisci](const FChiamataMcp& c) { return trasferisci(c, false, QStringLiteral("cartella")); },
               false);
}

} // namespace Nivara
