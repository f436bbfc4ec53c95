// The table of the tools: their order, schemas, descriptions and how each reaches the window or a session.
#include "assistant/tools/McpServer.h"
#include "assistant/tools/VerificaConnessione.h"

#include "assistant/capture/UscitaMcp.h"

#include "connections/record/Tipi.h"
#include "fui/log/FLog.h"
#include "terminal/hex/Esadecimale.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <memory>

#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <cctype>
#include <optional>

namespace Nivara {

using FONDA::FChiamataMcp;
using FONDA::FRisultatoMcp;

namespace {

// JSON schema type names. They are set during static initialisation, so an McpServer must not be
// built from another file's static initialiser, where they may not be ready yet.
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

// The answer of a read on a session that is not connected: a failure, not an empty read.
bool NonConnessa(const QString& testo)
{
    static const QRegularExpression forma(QStringLiteral("^\\(sessione \\d+ non connessa\\)$"));
    return forma.match(testo).hasMatch();
}

// The properties of a connection as salva_connessione and connetti take them.
QStringList ProprietaConnessione()
{
    return {McpServer::Proprieta(QStringLiteral("tipo"), Stringa, {}, {}, Tipi::Elenco()),
            McpServer::Proprieta(QStringLiteral("porta"), Stringa, S("seriale: /dev/cu.usbserial-..., /dev/ttyUSB0")),
            McpServer::Proprieta(QStringLiteral("baud"), Intero),
            McpServer::Proprieta(QStringLiteral("formato"), Stringa, S("8N1, 8E1, 7E1...")),
            McpServer::Proprieta(QStringLiteral("host"), Stringa, S("rete: host; SSH: utente@host")),
            McpServer::Proprieta(QStringLiteral("numero_porta"), Intero, S("porta TCP")),
            McpServer::Proprieta(QStringLiteral("chiave_ssh"), Stringa, S("SSH: file della chiave privata OpenSSH")),
            McpServer::Proprieta(QStringLiteral("opzioni_ssh"), Stringa), McpServer::Proprieta(QStringLiteral("eco"), Booleano),
            McpServer::Proprieta(QStringLiteral("lf"), Booleano),
            McpServer::Proprieta(QStringLiteral("cr"), Booleano, S("CR ricevuto non seguito da LF mostrato come CR+LF")),
            McpServer::Proprieta(QStringLiteral("invio"), Stringa, {}, {},
                      {QStringLiteral("CR"), QStringLiteral("LF"), QStringLiteral("CR+LF")})};
}

// A connection record from a call's properties; the name is the caller's.
Connessione RecordDi(const FChiamataMcp& c, const QString& nome)
{
    Connessione record;
    record.Nome = nome;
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
    record.Numero = c.Intero(QStringLiteral("numero_porta"), Tipi::PortaDiSerie(record.Tipo));
    return record;
}

// Joins the newest log entries, oldest of them first. The request is forced into 1 to 2000, so 0
// or a negative number still gives one line when the log has any; an empty log gives an empty
// text.
QString UltimeRighe(int richieste)
{
    const int k = std::clamp(richieste, 1, 2000);
    const std::vector<FUI::FLogEntryPtr> voci = FUI::FLog::Recent();
    // The sizes are compared before subtracting because they are unsigned: 120 entries with k = 50
    // start at 70, while 30 entries start at 0 instead of wrapping round to a huge index.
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
               Schema(QStringList{Proprieta(nome, Stringa, S("il nome della connessione salvata"))}
                          + ProprietaConnessione(),
                      {}),
               [this, nome](const FChiamataMcp& c) {
                   if (c.Nodo(QStringLiteral("tipo")))
                       return ConnettiSenzaSalvare(c);
                   const QString connessione = c.Richiesto(nome);
                   return Connetti(
                       c, [&](ISessioneMcp& t) { return t.McpConnetti(connessione); },
                       [&](ISessioneMcp& t) { return t.McpAvviaConnetti(connessione); });
               },
               false);

    s.Aggiungi(
        QStringLiteral("salva_connessione"), S("Crea o sostituisce una connessione con nome (non la apre)."),
        Oggetto(QStringList{Proprieta(nome, Stringa)} + ProprietaConnessione(), {nome, QStringLiteral("tipo")}),
        [this, nome](const FChiamataMcp& c) {
            Connessione record = RecordDi(c, c.Richiesto(nome).trimmed());
            record.DaAssistente = true;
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
                       Proprieta(QStringLiteral("invio"), Booleano, {}, QStringLiteral("true")),
                       Proprieta(QStringLiteral("esadecimale"), Stringa,
                                 S("al posto di testo: i byte in coppie esadecimali, spazi ammessi (\u00AB1b 5b 41\u00BB); "
                                   "mandati cosi' come sono, senza Invio"))},
                      {}),
               [this](const FChiamataMcp& c) {
                   const std::uint64_t cliente = c.Cliente();
                   if (c.Nodo(QStringLiteral("esadecimale"))) {
                       const QString cifre = c.Testo(QStringLiteral("esadecimale"), {});
                       QString perche;
                       const std::optional<QByteArray> byte = FONDA::RENDER::Esadecimale::Leggi(cifre, perche);
                       if (!byte)
                           return FRisultatoMcp::DiErrore(S("esadecimale non valido: ") + perche);
                       return SuSessione(c, [&](ISessioneMcp& t) {
                           SegnaInvio(t, cliente);
                           return t.McpInviaByte(*byte);
                       });
                   }
                   if (!c.Nodo(QStringLiteral("testo")))
                       return FRisultatoMcp::DiErrore(S("invia: manca \u00ABtesto\u00BB (o \u00ABesadecimale\u00BB)"));
                   const QString testo = c.Testo(QStringLiteral("testo"), {});
                   const bool invio = c.Booleano(QStringLiteral("invio"), true);
                   return SuSessione(c, [&](ISessioneMcp& t) {
                       SegnaInvio(t, cliente);
                       return t.McpInvia(testo, invio);
                   });
               },
               false);

    s.Aggiungi(QStringLiteral("invia_tasto"),
               S("Manda un tasto: invio, tab, esc, su, giu, destra, sinistra, inizio, fine, pagsu, paggiu, canc, "
                 "f1..f12, oppure ctrl+lettera (ctrl+c, ctrl+d, ctrl+z, ctrl+])."),
               Schema({Proprieta(QStringLiteral("tasto"), Stringa)}, {QStringLiteral("tasto")}),
               [this](const FChiamataMcp& c) {
                   const QString tasto = c.Richiesto(QStringLiteral("tasto"));
                   const std::uint64_t cliente = c.Cliente();
                   return SuSessione(c, [&](ISessioneMcp& t) {
                       SegnaInvio(t, cliente);
                       return t.McpTasto(tasto);
                   });
               },
               false);

    s.Aggiungi(QStringLiteral("leggi_uscita"),
               S("Il testo arrivato dalla connessione dall'ultima lettura (senza colori). Aspetta al piu' attesa_ms "
                 "che arrivi qualcosa; con fino_a aspetta finche' l'uscita contiene quel testo (es. il prompt "
                 "\u00AB$ \u00BB o \u00ABlogin:\u00BB)."),
               Schema({Proprieta(QStringLiteral("attesa_ms"), Intero, {}, QStringLiteral("2000")),
                       Proprieta(QStringLiteral("fino_a"), Stringa),
                       Proprieta(QStringLiteral("regex"), Booleano, S("fino_a e' un'espressione regolare"),
                                 QStringLiteral("false")),
                       Proprieta(QStringLiteral("dopo_invio"), Booleano,
                                 S("per fino_a conta solo l'uscita arrivata dopo l'ultimo invia o invia_tasto"),
                                 QStringLiteral("false")),
                       Proprieta(QStringLiteral("max_caratteri"), Intero,
                                 S("al piu' tanti caratteri, i piu' recenti"), QStringLiteral("20000")),
                       Proprieta(QStringLiteral("da_inizio"), Booleano,
                                 S("rilegge tutta l'uscita ancora tenuta, dalla piu' vecchia (i primi max_caratteri), "
                                   "senza aspettare e senza spostare la lettura"),
                                 QStringLiteral("false"))},
                      {}),
               [this](const FChiamataMcp& c) {
                   if (c.Booleano(QStringLiteral("da_inizio"), false)) {
                       const qsizetype massimo = MassimoCaratteri(c);
                       const int numero = c.Intero(QStringLiteral("sessione"), 0);
                       const std::shared_ptr<ISessioneMcp> sessione =
                           Ui([&] { return finestra_.TrovaSessione(numero); });
                       if (!sessione)
                           return FRisultatoMcp::DiErrore(NonTrovata(numero));
                       const std::shared_ptr<UscitaMcp> uscita = sessione->McpUscita();
                       if (!uscita)
                           return FRisultatoMcp::DiErrore(S("questa sessione non tiene la sua uscita"));
                       return Normale(uscita->DaInizio(massimo));
                   }
                   UscitaMcp::Lettura lettura;
                   lettura.AttesaMs = std::clamp(c.Intero(QStringLiteral("attesa_ms"), 2000), 0, AttesaMassima());
                   lettura.FinoA = c.Testo(QStringLiteral("fino_a"), {});
                   lettura.Regex = c.Booleano(QStringLiteral("regex"), false);
                   lettura.DopoInvio = c.Booleano(QStringLiteral("dopo_invio"), false);
                   lettura.Cliente = c.Cliente();
                   const qsizetype massimo = MassimoCaratteri(c);
                   const int numero = c.Intero(QStringLiteral("sessione"), 0);
                   const std::shared_ptr<ISessioneMcp> sessione = Ui([&] { return finestra_.TrovaSessione(numero); });
                   if (!sessione)
                       return FRisultatoMcp::DiErrore(NonTrovata(numero));
                   const std::shared_ptr<UscitaMcp> uscita = sessione->McpUscita();
                   if (!uscita) {
                       const QString testo = sessione->McpLeggiUscita(lettura.AttesaMs, lettura.FinoA);
                       return NonConnessa(testo) ? FRisultatoMcp::DiErrore(testo) : Normale(testo);
                   }
                   bool errore = false;
                   const QString testo =
                       UscitaMcp::PerAssistente(uscita->Leggi(lettura), lettura, sessione->McpNumero(), massimo, errore);
                   return errore ? FRisultatoMcp::DiErrore(testo) : Normale(testo);
               },
               true);

    s.Aggiungi(QStringLiteral("leggi_schermo"),
               S("Il testo dello schermo del terminale, riga per riga, con la posizione del cursore."),
               Schema({Proprieta(QStringLiteral("storico"), Intero, S("righe di storico da aggiungere sopra"),
                                 QStringLiteral("0")),
                       Proprieta(QStringLiteral("max_caratteri"), Intero,
                                 S("al piu' tanti caratteri, quelli in fondo"), QStringLiteral("20000"))},
                      {}),
               [this](const FChiamataMcp& c) {
                   const int storico = std::clamp(c.Intero(QStringLiteral("storico"), 0), 0, 5000);
                   const qsizetype massimo = MassimoCaratteri(c);
                   return FuoriSessione(c, [&](ISessioneMcp& t) {
                       return UscitaMcp::Limita(t.McpSchermo(storico), massimo);
                   });
               },
               true);

    s.Aggiungi(QStringLiteral("schermata"), S("L'immagine del terminale (PNG), per vedere colori e disposizione."),
               Schema({}, {}),
               [this, n](const FChiamataMcp& c) {
                   const int numero = n(c);
                   // The picture is taken on the UI thread, its PNG made here.
                   const std::function<std::optional<QByteArray>()> scatto =
                       Ui([&]() -> std::function<std::optional<QByteArray>()> {
                           const std::shared_ptr<ISessioneMcp> t = finestra_.TrovaSessione(numero);
                           return t ? t->McpScatta() : nullptr;
                       });
                   const std::optional<QByteArray> png = scatto ? scatto() : std::nullopt;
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

    s.Aggiungi(QStringLiteral("linee_seriali"),
               S("Le linee della porta seriale: alza (vero) o abbassa (falso) DTR e RTS (senza valore restano come "
                 "sono) e dice lo stato di tutte, anche CTS, DSR, DCD e RI."),
               Schema({Proprieta(QStringLiteral("dtr"), Booleano), Proprieta(QStringLiteral("rts"), Booleano)}, {}),
               [this](const FChiamataMcp& c) {
                   const auto linea = [&c](const QString& nome) -> std::optional<bool> {
                       if (!c.Nodo(nome))
                           return std::nullopt;
                       return c.Booleano(nome, false);
                   };
                   const std::optional<bool> dtr = linea(QStringLiteral("dtr"));
                   const std::optional<bool> rts = linea(QStringLiteral("rts"));
                   return SuSessione(c, [&](ISessioneMcp& t) { return t.McpLineeSeriali(dtr, rts); });
               },
               false);

    s.Aggiungi(QStringLiteral("invia_break"), S("Manda un BREAK sulla porta seriale, lungo durata_ms."),
               Schema({Proprieta(QStringLiteral("durata_ms"), Intero, {}, QStringLiteral("250"))}, {}),
               [this](const FChiamataMcp& c) {
                   const int durata = c.Intero(QStringLiteral("durata_ms"), 250);
                   return SuSessione(c, [&](ISessioneMcp& t) { return t.McpInviaBreak(durata); });
               },
               false);

    s.Aggiungi(QStringLiteral("imposta_seriale"),
               S("Cambia velocita', formato (5-8 bit, parita' N/E/O/M/S, stop 1, 1.5 o 2: 8N1, 7E1, 5N1.5) e "
                 "flusso della porta seriale connessa, senza riconnettere; quello che manca resta com'e'."),
               Schema({Proprieta(QStringLiteral("baud"), Intero), Proprieta(QStringLiteral("formato"), Stringa),
                       Proprieta(QStringLiteral("flusso"), Stringa, {}, {},
                                 {QStringLiteral("nessuno"), QStringLiteral("RTS/CTS"), QStringLiteral("XON/XOFF")})},
                      {}),
               [this](const FChiamataMcp& c) {
                   std::optional<int> baud;
                   std::optional<QString> formato;
                   std::optional<QString> flusso;
                   if (c.Nodo(QStringLiteral("baud")))
                       baud = c.Intero(QStringLiteral("baud"), 0);
                   if (c.Nodo(QStringLiteral("formato")))
                       formato = c.Testo(QStringLiteral("formato"), {});
                   if (c.Nodo(QStringLiteral("flusso")))
                       flusso = c.Testo(QStringLiteral("flusso"), {});
                   return SuSessione(c, [&](ISessioneMcp& t) { return t.McpImpostaSeriale(baud, formato, flusso); });
               },
               false);

    // --- registra: the session log to a file ---
    s.Aggiungi(QStringLiteral("registra"),
               S("Avvia (attivo vero) o ferma il registro della sessione in un file nella cartella dei registri: "
                 "testo come lo schermo, grezzo (i byte ricevuti) o esadecimale (RX e TX); orari: data e ora su "
                 "ogni riga."),
               Schema({Proprieta(QStringLiteral("attivo"), Booleano, {}, QStringLiteral("true")),
                       Proprieta(QStringLiteral("formato"), Stringa, {}, QStringLiteral("\"testo\""),
                                 {QStringLiteral("testo"), QStringLiteral("grezzo"), QStringLiteral("esadecimale")}),
                       Proprieta(QStringLiteral("orari"), Booleano, {}, QStringLiteral("true"))},
                      {}),
               [this](const FChiamataMcp& c) {
                   const bool attivo = c.Booleano(QStringLiteral("attivo"), true);
                   const QString formato = c.Testo(QStringLiteral("formato"), QStringLiteral("testo"));
                   const bool orari = c.Booleano(QStringLiteral("orari"), true);
                   return SuSessione(c, [&](ISessioneMcp& t) { return t.McpRegistra(attivo, formato, orari); });
               },
               false);

    // A file sent or received by the session: the path is checked against the assistant's folder by the
    // session; the answer is awaited here, off the UI thread, at most attesa_ms.
    const auto trasferisci = [this, n](const FChiamataMcp& c, bool invia, const QString& chiave) {
        const int numero = n(c);
        const QString percorso = c.Richiesto(chiave);
        const QString protocollo = c.Testo(QStringLiteral("protocollo"), QStringLiteral("zmodem"));
        const int attesa = std::clamp(c.Intero(QStringLiteral("attesa_ms"), 60000), 0, AttesaMassima());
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

    s.Aggiungi(QStringLiteral("esegui"),
               S("Esegue un comando in un terminale il cui capo e' una shell POSIX (SSH, Telnet, console seriale con "
                 "shell) e ne restituisce l'uscita (senza l'eco) e il codice di uscita. Con prompt aspetta quel "
                 "prompt (espressione regolare) al posto del codice di uscita, per shell che non sono POSIX."),
               Schema({Proprieta(QStringLiteral("comando"), Stringa),
                       Proprieta(QStringLiteral("attesa_ms"), Intero, {}, QStringLiteral("30000")),
                       Proprieta(QStringLiteral("prompt"), Stringa, S("espressione regolare del prompt atteso"))},
                      {QStringLiteral("comando")}),
               [this](const FChiamataMcp& c) { return Esegui(c); }, false);

    // --- Scrollback search and saving ---
    s.Aggiungi(QStringLiteral("cerca"),
               S("Cerca un testo (o un'espressione regolare) nello storico e nello schermo del terminale: una riga "
                 "\"N: testo\" per ogni riga che lo contiene, N contato dalla riga piu' vecchia dello storico."),
               Schema({Proprieta(QStringLiteral("testo"), Stringa, S("il testo da cercare")),
                       Proprieta(QStringLiteral("regex"), Booleano, S("testo e' un'espressione regolare"),
                                 QStringLiteral("false")),
                       Proprieta(QStringLiteral("max"), Intero, S("righe al massimo"), QStringLiteral("50"))},
                      {QStringLiteral("testo")}),
               [this](const FChiamataMcp& c) {
                   if (!c.Nodo(QStringLiteral("testo")))
                       return FRisultatoMcp::DiErrore(S("manca \u00ABtesto\u00BB: il testo da cercare"));
                   const QString testo = c.Testo(QStringLiteral("testo"), {});
                   const bool regex = c.Booleano(QStringLiteral("regex"), false);
                   const int massimo = c.Intero(QStringLiteral("max"), 50);
                   bool errore = false;
                   FRisultatoMcp trovate = FuoriSessione(
                       c, [&](ISessioneMcp& t) { return t.McpCerca(testo, regex, massimo, errore); });
                   if (errore)
                       trovate.SetErrore(true);
                   return trovate;
               },
               true);

    s.Aggiungi(QStringLiteral("salva_storico"),
               S("Salva lo storico e lo schermo del terminale in un file della cartella dell'assistente: testo, "
                 "con i colori come sequenze ANSI (.ans, .ansi) o pagina HTML (.html, .htm) secondo il nome."),
               Schema({Proprieta(QStringLiteral("file"), Stringa,
                                 S("percorso del file, relativo alla cartella dell'assistente"))},
                      {QStringLiteral("file")}),
               [this](const FChiamataMcp& c) {
                   if (!c.Nodo(QStringLiteral("file")))
                       return FRisultatoMcp::DiErrore(S("manca \u00ABfile\u00BB: il file in cui salvare"));
                   const QString file = c.Testo(QStringLiteral("file"), {});
                   return SuSessione(c, [&](ISessioneMcp& t) { return t.McpSalvaStorico(file); });
               },
               false);
}

qsizetype McpServer::MassimoCaratteri(const FChiamataMcp& c)
{
    return std::clamp<qsizetype>(c.Intero(QStringLiteral("max_caratteri"), 20000), 1, UscitaMcp::Massimo);
}

void McpServer::SegnaInvio(ISessioneMcp& sessione, std::uint64_t cliente)
{
    if (const std::shared_ptr<UscitaMcp> uscita = sessione.McpUscita())
        uscita->SegnaInvio(cliente);
}

FRisultatoMcp McpServer::ConnettiSenzaSalvare(const FChiamataMcp& c)
{
    // Named after what it reaches: the tab and the list show it, and no saved connection has that name.
    Connessione record = RecordDi(c, QString());
    record.Nome = record.Riassunto();
    if (const auto rifiuto = VerificaConnessione::Rifiuto(record))
        return FRisultatoMcp::DiErrore(*rifiuto);
    if (!Tipi::Elenco().contains(record.Tipo))
        return FRisultatoMcp::DiErrore(QStringLiteral("tipo non valido: ") + record.Tipo);
    // A program on this computer runs only from a saved record, which the user sees and accepts first.
    if (record.Tipo == Tipi::Locale)
        return FRisultatoMcp::DiErrore(
            QStringLiteral("una shell locale si apre solo da una connessione salvata (salva_connessione, poi "
                           "connetti con nome): l'utente la vede e la accetta prima"));
    record.DaAssistente = true;
    return Connetti(
        c, [&](ISessioneMcp& t) { return t.McpConnettiRecord(record); },
        [&](ISessioneMcp& t) { return t.McpAvviaConnettiRecord(record); });
}

FRisultatoMcp McpServer::Connetti(const FChiamataMcp& c, const Azione& subito,
                                  const std::function<std::shared_ptr<RispostaAttesa>(ISessioneMcp&)>& avvia)
{
    if (QThread::currentThread() == contesto_->thread())
        return SuSessione(c, subito);
    // The attempt runs off the UI thread; its end (at most the connect limit) is awaited here.
    std::shared_ptr<RispostaAttesa> risposta;
    const FRisultatoMcp avvio = SuSessione(c, [&](ISessioneMcp& t) {
        risposta = avvia(t);
        return QStringLiteral("ok");
    });
    if (!risposta)
        return avvio;
    return Esito(Attendi(*risposta));
}

FRisultatoMcp McpServer::Esegui(const FChiamataMcp& c)
{
    const QString comando = c.Richiesto(QStringLiteral("comando"));
    if (comando.contains(u'\n') || comando.contains(u'\r'))
        return FRisultatoMcp::DiErrore(S("esegui: un comando su una riga sola (senza a capo)"));
    const QString prompt = c.Testo(QStringLiteral("prompt"), {});
    UscitaMcp::Lettura lettura;
    lettura.AttesaMs = std::clamp(c.Intero(QStringLiteral("attesa_ms"), 30000), 0, AttesaMassima());
    lettura.Regex = true;
    lettura.DopoInvio = true;
    lettura.Cliente = c.Cliente();
    // Two marks that no output has, printed by the shell around the command: a start line, and an end line
    // with the exit status. Each is printed from two pieces, so that the echo of the command line (which the
    // terminal may also break and redraw at its width) never looks like it: there the pieces stand apart and
    // the status is still "$?".
    const QString segno = QStringLiteral("__NIVARA_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QString riga = comando;
    QRegularExpression inizio;
    if (prompt.isEmpty()) {
        lettura.FinoA = QStringLiteral("^") + segno + QStringLiteral("_(\\d+)_$");
        inizio = QRegularExpression(QStringLiteral("^") + segno + QStringLiteral("_A$"),
                                    QRegularExpression::MultilineOption);
        riga = QStringLiteral("printf '%s%s\\n' ") + segno + QStringLiteral(" _A; ") + comando
               + QStringLiteral("; printf '\\n%s%d_\\n' ") + segno + QStringLiteral("_ \"$?\"");
    } else {
        lettura.FinoA = prompt;
    }
    const int numero = c.Intero(QStringLiteral("sessione"), 0);
    const std::shared_ptr<ISessioneMcp> sessione = Ui([&] { return finestra_.TrovaSessione(numero); });
    if (!sessione)
        return FRisultatoMcp::DiErrore(NonTrovata(numero));
    const std::shared_ptr<UscitaMcp> uscita = sessione->McpUscita();
    if (!uscita)
        return FRisultatoMcp::DiErrore(S("esegui: questa sessione non ha un'uscita da leggere"));
    if (uscita->Ponte())
        return FRisultatoMcp::DiErrore(
            QStringLiteral("sessione %1: e' un ponte, che ascolta soltanto; esegui non manda comandi").arg(sessione->McpNumero()));
    if (!prompt.isEmpty() && !QRegularExpression(prompt).isValid())
        return FRisultatoMcp::DiErrore(S("prompt non e' un'espressione regolare valida: ")
                                       + QRegularExpression(prompt).errorString());
    QElapsedTimer cronometro;
    cronometro.start();
    const QString inviato = Ui([&] {
        uscita->SegnaInvio(lettura.Cliente);
        return sessione->McpInvia(riga, true);
    });
    if (!inviato.startsWith(QLatin1String("ok")))
        return FRisultatoMcp::DiErrore(inviato);
    const UscitaMcp::Letto letto = uscita->Leggi(lettura);
    const qint64 ms = cronometro.elapsed();
    const qsizetype massimo = MassimoCaratteri(c);
    if (!letto.Trovato || letto.Inizio < 0) {
        QString testo = letto.Chiusa ? QStringLiteral("esegui: connessione chiusa")
                                         + (letto.Motivo.isEmpty() ? QString() : QStringLiteral(": ") + letto.Motivo)
                                     : QStringLiteral("esegui: fine del comando non arrivata in %1 ms").arg(lettura.AttesaMs);
        testo += QStringLiteral("; arrivato finora:\n") + UscitaMcp::Limita(letto.Testo, massimo);
        return FRisultatoMcp::DiErrore(testo);
    }
    // The output: from the start line (with prompt: after the echo of the command line, or from the first
    // line when the far end does not echo) up to the end line or the prompt.
    QString uscitaComando = letto.Testo.left(letto.Inizio);
    if (prompt.isEmpty()) {
        const QRegularExpressionMatch partenza = inizio.match(uscitaComando);
        if (partenza.hasMatch())
            uscitaComando = uscitaComando.mid(partenza.capturedEnd() + 1);
    } else if (const qsizetype eco = uscitaComando.indexOf(comando.right(std::min<qsizetype>(comando.size(), 20)));
               eco >= 0) {
        const qsizetype aCapo = uscitaComando.indexOf(u'\n', eco);
        uscitaComando = aCapo < 0 ? QString() : uscitaComando.mid(aCapo + 1);
    }
    while (uscitaComando.endsWith(u'\n'))
        uscitaComando.chop(1);
    QString testo = prompt.isEmpty()
                        ? QStringLiteral("ok: uscita %1 in %2 ms\n").arg(letto.Gruppi.value(1)).arg(ms)
                        : QStringLiteral("ok: in %1 ms\n").arg(ms);
    return Normale(testo + UscitaMcp::Limita(uscitaComando, massimo));
}

} // namespace Nivara
