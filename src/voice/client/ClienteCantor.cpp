#include "voice/client/ClienteCantor.h"

#include "voice/client/ClienteWeb.h"
#include "voice/client/LettoreEventi.h"
#include "voice/client/LettoreJson.h"

#include "fonda/version/FVersioneProgramma.h"

#include <cmath>
#include <limits>

namespace Cantor::Client {

namespace {

constexpr const char* kVersione = FONDA::FVersioneProgramma;

// Seconds with at most one decimal and a point, whatever the locale: 2, 0.3, 1.5.
QString SecondiBrevi(std::chrono::milliseconds durata)
{
    QString testo = QString::number(static_cast<double>(durata.count()) / 1000.0, 'f', 1);
    // Drops a zero decimal: 2000 ms is "2.0" and becomes "2", while 1500 ms stays "1.5". Anything
    // that rounds to zero, such as 40 ms, shows as "0".
    if (testo.endsWith(QLatin1String(".0")))
        testo.chop(2);
    return testo;
}

// The server's explanation of a failed status.
QString Spiegazione(const QByteArray& corpo)
{
    // Prefers the "message" inside "error", so {"error":{"message":" voce ignota "}} gives "voce
    // ignota". A body that is not JSON, lacks that field or holds a blank message falls through to
    // the raw text below.
    if (const std::optional<nlohmann::json> json = LettoreJson::Analizza(corpo)) {
        if (json->is_object()) {
            const auto errore = json->find("error");
            if (errore != json->end()) {
                const std::optional<QString> messaggio = LettoreJson::Stringa(*errore, "message");
                if (messaggio && !messaggio->trimmed().isEmpty())
                    return messaggio->trimmed();
            }
        }
    }
    const QString testo = QString::fromUtf8(corpo).trimmed();
    return testo.isEmpty() ? QStringLiteral("nessuna spiegazione") : testo;
}

QString StringaOVuota(const nlohmann::json& json, const char* nome)
{
    return LettoreJson::Stringa(json, nome).value_or(QString());
}

// Reads a number field as an integer: the fraction is cut toward zero and values out of range
// stick to the nearest limit. For a 32-bit type 2.9 gives 2 and 3000000000 gives 2147483647.
template <typename Intero>
Intero InteroDa(const nlohmann::json& json, const char* nome)
{
    const std::optional<double> n = LettoreJson::Numero(json, nome);
    // A missing field gives 0, and so do NaN and the infinities. NaN would pass both range checks
    // below, since its comparisons are false, and converting it to an integer is undefined.
    if (!n || !std::isfinite(*n))
        return 0;
    const double t = std::trunc(*n);
    if (t <= static_cast<double>(std::numeric_limits<Intero>::min()))
        return std::numeric_limits<Intero>::min();
    // The comparison must include equality: the 64-bit maximum rounds up to 2^63 as a double, and
    // a value of exactly 2^63 would overflow the cast.
    if (t >= static_cast<double>(std::numeric_limits<Intero>::max()))
        return std::numeric_limits<Intero>::max();
    return static_cast<Intero>(t);
}

} // namespace

// The address and the HTTP side are built from opzioni_, so opzioni_ must stay declared before
// them in the class: members are initialised in declaration order, not in the order written here.
ClienteCantor::ClienteCantor(const std::optional<OpzioniCantor>& opzioni)
    : opzioni_(opzioni.value_or(OpzioniCantor{}))
    , indirizzo_(opzioni_.Base)
    , web_(std::make_shared<ClienteWeb>(QByteArray("Cantor.Client/") + kVersione, opzioni_.AttesaConnessione,
                                        opzioni_.Token))
{
}

ClienteCantor::~ClienteCantor()
{
    Dispose();
}

OpzioniCantor ClienteCantor::Opzioni() const
{
    // The lock is for Token, the one option written after construction in this file. The request
    // methods read the limits and Applicazione without it, which holds only while those stay
    // unchanged.
    std::lock_guard lock(blocco_);
    return opzioni_;
}

QString ClienteCantor::UltimoErrore() const
{
    std::lock_guard lock(blocco_);
    return ultimoErrore_;
}

int ClienteCantor::UltimoCodice() const
{
    std::lock_guard lock(blocco_);
    return ultimoCodice_;
}

void ClienteCantor::ImpostaToken(const QString& token)
{
    {
        std::lock_guard lock(blocco_);
        opzioni_.Token = token;
    }
    // ClienteWeb keeps its own copy of the token, and that copy is the one sent; the one in
    // opzioni_ only answers Opzioni. A transfer already begun keeps the token it started with.
    web_->ImpostaToken(token);
}

QString ClienteCantor::Versione()
{
    const QString testo = QString::fromLatin1(kVersione);
    // Accepts exactly three parts between points, so "1.2" becomes "0.0.0". Only the count is
    // checked, not that the parts are numbers.
    return testo.split(u'.').size() == 3 ? testo : QStringLiteral("0.0.0");
}

void ClienteCantor::Ricorda(int codice, const QString& testo)
{
    // Code and text change under one lock, so they always come from the same outcome. The mutex is
    // not recursive: a caller that already holds blocco_ would block here.
    std::lock_guard lock(blocco_);
    ultimoCodice_ = codice;
    ultimoErrore_ = testo;
}

QString ClienteCantor::NessunCantor(const QString& dettaglio) const
{
    return QStringLiteral("nessun CANTOR su ") + indirizzo_.Mostrata() + QStringLiteral(" (") + dettaglio + u')';
}

QString ClienteCantor::ConnessioneLenta() const
{
    return NessunCantor(QStringLiteral("connessione non riuscita entro ") + SecondiBrevi(opzioni_.AttesaConnessione)
                        + QStringLiteral(" s"));
}

QString ClienteCantor::ChiaveRifiutata() const
{
    return QStringLiteral("chiave di CANTOR non inviata: «") + indirizzo_.Mostrata()
           + QStringLiteral("» non usa https e non e' su questo computer");
}

QString ClienteCantor::IndirizzoNonValido() const
{
    return QStringLiteral("indirizzo non valido «") + indirizzo_.Mostrata() + QStringLiteral("»: ")
           + indirizzo_.Errore();
}

std::optional<QByteArray> ClienteCantor::Manda(const char* metodo, const QString& percorso,
                                               const std::optional<CorpoJson>& corpo, std::chrono::milliseconds limite)
{
    // An early answer only. A client closed after this check is still caught by ClienteWeb, which
    // returns Chiuso and leads to the same text below.
    if (chiuso_.load()) {
        Ricorda(0, QStringLiteral("il client e' chiuso"));
        return std::nullopt;
    }
    if (!indirizzo_.Valido()) {
        Ricorda(0, IndirizzoNonValido());
        return std::nullopt;
    }

    RichiestaWeb richiesta;
    richiesta.Metodo = metodo;
    richiesta.Url = indirizzo_.Url(percorso);
    richiesta.Limite = limite;
    if (corpo) {
        richiesta.Corpo = corpo->Dati;
        richiesta.TipoCorpo = corpo->Tipo;
    } else if (qstrcmp(metodo, "POST") == 0) {
        // A POST without a body, as Zitto sends, still gets an explicit empty one.
        richiesta.Corpo = QByteArray();
    }

    RispostaWeb risposta = web_->Esegui(richiesta, indirizzo_);
    switch (risposta.Esito) {
    case EsitoWeb::Completo:
        // Completo means only that a whole reply arrived. Redirects are not followed, so a 302
        // fails here like a 404 or a 500, and its body is searched for an explanation.
        if (risposta.Stato >= 200 && risposta.Stato <= 299) {
            Ricorda(risposta.Stato, QString());
            return std::move(risposta.Corpo);
        }
        Ricorda(risposta.Stato, QString::number(risposta.Stato) + QStringLiteral(": ") + Spiegazione(risposta.Corpo));
        return std::nullopt;
    case EsitoWeb::TempoScaduto:
        // Whole seconds by integer division: a limit of 2500 ms is reported as 2 s. The code is 0
        // even if a head had arrived, because the reply was never completed.
        Ricorda(0, QStringLiteral("CANTOR su ") + indirizzo_.Mostrata() + QStringLiteral(" non risponde entro ")
                       + QString::number(limite.count() / 1000) + QStringLiteral(" s"));
        return std::nullopt;
    case EsitoWeb::ConnessioneLenta:
        Ricorda(0, ConnessioneLenta());
        return std::nullopt;
    case EsitoWeb::NonRiuscita:
        Ricorda(0, NessunCantor(risposta.Motivo));
        return std::nullopt;
    case EsitoWeb::Interrotta:
        Ricorda(0, QStringLiteral("connessione con CANTOR interrotta (") + risposta.Motivo + u')');
        return std::nullopt;
    case EsitoWeb::Chiuso:
    case EsitoWeb::Annullato:
        Ricorda(0, QStringLiteral("il client e' chiuso"));
        return std::nullopt;
    case EsitoWeb::ChiaveInChiaro:
        Ricorda(0, ChiaveRifiutata());
        return std::nullopt;
    // Manda sets no callbacks, so Fermato is not expected from its own requests; it shares the
    // general text after the switch.
    case EsitoWeb::Fermato:
    case EsitoWeb::NonValida:
        break;
    }
    Ricorda(0, QStringLiteral("richiesta non valida: ") + risposta.Motivo);
    return std::nullopt;
}

std::optional<nlohmann::json> ClienteCantor::MandaJson(const char* metodo, const QString& percorso,
                                                      const std::optional<CorpoJson>& corpo,
                                                      std::chrono::milliseconds limite, QByteArray* grezza)
{
    // On failure Manda has already recorded the reason, so nothing is added here.
    const std::optional<QByteArray> risposta = Manda(metodo, percorso, corpo, limite);
    if (!risposta)
        return std::nullopt;
    // Filled before parsing, so the caller has the text even when it turns out not to be JSON.
    if (grezza)
        *grezza = *risposta;
    QString motivo;
    // Manda has by now recorded a success such as 200 with an empty text. A parse failure replaces
    // that with -1, so UltimoCodice no longer shows the HTTP status.
    std::optional<nlohmann::json> json = LettoreJson::Analizza(*risposta, &motivo);
    if (!json)
        Ricorda(-1, QStringLiteral("risposta di CANTOR non valida: ") + motivo);
    return json;
}

std::optional<QString> ClienteCantor::Id(const std::optional<nlohmann::json>& json)
{
    // No answer means MandaJson has already recorded why; writing here would hide the real cause.
    if (!json)
        return std::nullopt;
    std::optional<QString> id = LettoreJson::Stringa(*json, "id");
    if (!id)
        Ricorda(-1, QStringLiteral("risposta di CANTOR senza «id»"));
    return id;
}

// Fails only when the exchange or the parsing fails. A missing text field becomes empty, a missing
// count 0 and a missing flag false, without touching UltimoErrore.
std::optional<StatoCantor> ClienteCantor::Stato()
{
    QByteArray corpo;
    const std::optional<nlohmann::json> json =
        MandaJson("GET", QStringLiteral("/v1/stato"), std::nullopt, opzioni_.LimiteRichiesta, &corpo);
    if (!json)
        return std::nullopt;

    StatoCantor s;
    s.Versione = StringaOVuota(*json, "versione");
    s.VoceDiSerie = StringaOVuota(*json, "voce_di_serie");
    s.AscoltoDiSerie = StringaOVuota(*json, "ascolto_di_serie");
    s.Lingua = StringaOVuota(*json, "lingua");
    if (json->is_object()) {
        // Entries of "caricati" that are not strings are skipped, so the list may be shorter than
        // the server's array.
        const auto caricati = json->find("caricati");
        if (caricati != json->end() && caricati->is_array())
            for (const nlohmann::json& voce : *caricati)
                if (voce.is_string())
                    s.Caricati.append(QString::fromStdString(voce.get_ref<const std::string&>()));
        const auto dispositivo = json->find("dispositivo");
        if (dispositivo != json->end()) {
            s.Parla = LettoreJson::Stringa(*dispositivo, "parla");
            s.Ascolta = LettoreJson::Stringa(*dispositivo, "ascolta");
            s.AscoltaModo = LettoreJson::Stringa(*dispositivo, "ascolta_modo");
        }
    }
    s.Json = QString::fromUtf8(corpo);
    s.InCoda = InteroDa<std::int32_t>(*json, "in_coda");
    s.Gpu = LettoreJson::Booleano(*json, "gpu").value_or(false);
    return s;
}

std::optional<QString> ClienteCantor::Parla(const QString& testo, const std::optional<QString>& voce,
                                            std::optional<double> velocita, bool coda, bool markdown)
{
    // Optional fields are written only when they differ from the default arguments: a call with
    // just a text, and no Applicazione set, sends "testo" alone. The server therefore sees no
    // "coda" for true and no "markdown" for false.
    ScrittoreJson corpo;
    corpo.Testo("testo", testo);
    if (voce)
        corpo.Testo("voce", *voce);
    if (velocita)
        corpo.Numero("velocita", *velocita);
    if (!coda)
        corpo.Booleano("coda", false);
    if (markdown)
        corpo.Booleano("markdown", true);
    if (!opzioni_.Applicazione.isEmpty())
        corpo.Testo("applicazione", opzioni_.Applicazione);

    return Id(MandaJson("POST", QStringLiteral("/v1/voce/parla"), corpo.Contenuto(), opzioni_.LimiteRichiesta));
}

int ClienteCantor::Zitto()
{
    const std::optional<nlohmann::json> json =
        MandaJson("POST", QStringLiteral("/v1/voce/zitto"), std::nullopt, opzioni_.LimiteRichiesta);
    if (!json)
        return -1;
    // Checked apart from the conversion, because InteroDa would turn a missing count into 0, which
    // a caller would read as a valid answer with nothing silenced.
    if (!LettoreJson::Numero(*json, "zittite")) {
        Ricorda(-1, QStringLiteral("risposta di CANTOR senza «zittite»"));
        return -1;
    }
    return InteroDa<int>(*json, "zittite");
}

std::optional<QString> ClienteCantor::AscoltaInizio(const std::optional<QString>& modello,
                                                    const std::optional<QString>& lingua, int modo,
                                                    const std::optional<QStringList>& parole)
{
    ScrittoreJson corpo;
    if (!opzioni_.Applicazione.isEmpty())
        corpo.Testo("applicazione", opzioni_.Applicazione);
    if (modello)
        corpo.Testo("modello", *modello);
    if (lingua)
        corpo.Testo("lingua", *lingua);
    if (modo != 0)
        corpo.Testo("modo", modo == 1 ? QStringLiteral("automatico") : QStringLiteral("conversazione"));
    if (parole)
        corpo.Testi("parola", *parole);

    // The id returned here is the one to hand to AscoltaFine when the dictation ends.
    return Id(
        MandaJson("POST", QStringLiteral("/v1/voce/ascolta/inizio"), corpo.Contenuto(), opzioni_.LimiteRichiesta));
}

std::optional<AscoltoCantor> ClienteCantor::AscoltaFine(const QString& id)
{
    ScrittoreJson corpo;
    corpo.Testo("id", id);
    // Waits up to LimiteFineAscolto instead of the LimiteRichiesta used by the other requests, so
    // this call can block the caller for a different time.
    const std::optional<nlohmann::json> json =
        MandaJson("POST", QStringLiteral("/v1/voce/ascolta/fine"), corpo.Contenuto(), opzioni_.LimiteFineAscolto);
    if (!json)
        return std::nullopt;
    // Missing fields take defaults and are not reported: an answer without "testo" looks the same
    // as one where nothing was heard.
    AscoltoCantor a;
    a.Id = StringaOVuota(*json, "id");
    a.Testo = StringaOVuota(*json, "testo");
    a.Lingua = StringaOVuota(*json, "lingua");
    a.Modello = StringaOVuota(*json, "modello");
    a.Modo = StringaOVuota(*json, "modo");
    a.Secondi = LettoreJson::Numero(*json, "secondi").value_or(0);
    a.Ms = LettoreJson::Numero(*json, "ms").value_or(0);
    a.Persi = InteroDa<std::int64_t>(*json, "persi");
    a.Tagliato = LettoreJson::Booleano(*json, "tagliato").value_or(false);
    return a;
}

void ClienteCantor::AvviaEventi(bool livelli)
{
    // Dispose sets chiuso_ under this same lock. Either the reader is stored first and Dispose
    // finds it, or this call sees the flag and creates none. While a reader exists a second call
    // does nothing, even with another value of livelli; FermaEventi must come first.
    std::lock_guard lock(blocco_);
    if (chiuso_.load() || lettore_)
        return;
    lettore_ = std::make_shared<LettoreEventi>(
        *this, livelli ? QStringLiteral("/v1/voce/eventi") : QStringLiteral("/v1/voce/eventi?livello=0"));
    lettore_->Avvia();
}

void ClienteCantor::FermaEventi()
{
    std::shared_ptr<LettoreEventi> lettore;
    {
        // Taking the pointer out under the lock lets only one of several callers stop the reader,
        // and frees the slot for a later AvviaEventi. Ferma runs after the lock is released, so
        // the reader's thread can still enter methods that take blocco_, such as Ricorda.
        std::lock_guard lock(blocco_);
        lettore.swap(lettore_);
    }
    if (lettore)
        lettore->Ferma();
}

bool ClienteCantor::EventiCollegati() const
{
    std::lock_guard lock(blocco_);
    return lettore_ && lettore_->Collegato();
}

void ClienteCantor::Alza(const EventoCantor& evento, const std::atomic<bool>& fermo)
{
    Evento.AlzaFinche(fermo, *this, evento);
}

void ClienteCantor::Dispose()
{
    {
        // The exchange makes repeated calls harmless, including the one from the destructor after
        // an explicit Dispose. The lock must end with this block, since FermaEventi takes it
        // again.
        std::lock_guard lock(blocco_);
        if (chiuso_.exchange(true))
            return;
    }
    FermaEventi();
    // Wakes requests still blocked in other threads, which then return with Chiuso.
    web_->Chiudi();
}

} // namespace Cantor::Client
