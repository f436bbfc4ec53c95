/*
 * Carries out one HTTP exchange per call of Esegui, driving libcurl's multi interface so that
 * another thread can end the wait early. Esegui registers its cancellation in inCorso_, sets up
 * its own handles, then alternates perform and poll while the two callbacks fill the reply through
 * a shared Trasferimento. What is left at the end, flags and libcurl's code, is mapped to one
 * EsitoWeb. Annulla ends a single transfer and Chiudi all of them; both set a flag first and wake
 * the poll second. Handles belong to the call, so mutex_ guards just the token and the set.
 */
#include "voice/client/ClienteWeb.h"

#include "voice/client/IndirizzoCantor.h"

#include <QList>

#include <curl/curl.h>

#include <cerrno>
#include <utility>

namespace Cantor::Client {

namespace {

void InizializzaCurl()
{
    // curl_global_init must not race with itself or with a handle being made.
    static std::once_flag fatto;
    std::call_once(fatto, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What libcurl's callbacks share with Esegui.
struct Trasferimento {
    // These point into Esegui's own frame or its arguments, which is enough because libcurl runs
    // the callbacks only from inside calls made there.
    const RichiestaWeb* richiesta = nullptr;
    RispostaWeb* risposta = nullptr;
    const AnnullamentoWeb* annullamento = nullptr;
    const std::atomic<bool>* chiuso = nullptr;
    int codice = 0;
    bool testa = false;    // the final head is complete
    bool fermato = false;  // a callback of the caller said stop

    bool Interrompere() const { return annullamento->Annullato() || chiuso->load(); }
};

// Receives the head one line at a time, status line and closing blank line included. The data has
// no terminating zero, hence the explicit length. Returning anything but n makes libcurl abort the
// transfer.
size_t SuIntestazione(char* dati, size_t dimensione, size_t quanti, void* utente)
{
    auto* t = static_cast<Trasferimento*>(utente);
    const size_t n = dimensione * quanti;
    const QByteArray riga = QByteArray(dati, static_cast<qsizetype>(n)).trimmed();
    // Each status line replaces the code before it: "HTTP/1.1 200 OK" splits at the spaces and
    // gives 200. A line without a second part gives 0.
    if (riga.startsWith("HTTP/")) {
        const QList<QByteArray> parti = riga.split(' ');
        t->codice = parti.size() > 1 ? parti.at(1).toInt() : 0;
        return n;
    }
    // Only the first blank line that ends a final head goes further. Once testa is set, trailer
    // lines after a chunked body are ignored, so Intestazioni is not called twice.
    if (!riga.isEmpty() || t->testa)
        return n;
    // For a 100 followed by a 200, the first blank line stops here and the second one reports 200.
    if (t->codice >= 100 && t->codice < 200)
        return n; // an interim reply: the real head follows
    t->testa = true;
    t->risposta->Stato = t->codice;
    // The flag is set before returning 0 so that Esegui can tell the caller's own stop from a
    // write error.
    if (t->richiesta->Intestazioni && !t->richiesta->Intestazioni(t->codice)) {
        t->fermato = true;
        return 0;
    }
    return n;
}

size_t SuCorpo(char* dati, size_t dimensione, size_t quanti, void* utente)
{
    auto* t = static_cast<Trasferimento*>(utente);
    const size_t n = dimensione * quanti;
    // Returns 0 without setting fermato: Esegui then finds a failed transfer with Interrompere
    // true and reports Chiuso or Annullato, not Fermato.
    if (t->Interrompere())
        return 0;
    // With Pezzo set, the blocks go to the caller alone and risposta.Corpo stays empty, so a long
    // stream does not pile up in memory.
    if (t->richiesta->Pezzo) {
        if (!t->richiesta->Pezzo(dati, n)) {
            t->fermato = true;
            return 0;
        }
        return n;
    }
    t->risposta->Corpo.append(dati, static_cast<qsizetype>(n));
    return n;
}

QString Motivo(CURLcode codice, CURL* curl)
{
    switch (codice) {
    case CURLE_COULDNT_CONNECT: {
        long numero = 0;
        // Asks for the system error behind the failed connection, so the easy handle must still
        // exist. If none was stored, numero stays 0 and the general text is used.
        curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &numero);
        if (numero == ECONNREFUSED)
            return QStringLiteral("connessione rifiutata");
        if (numero == EHOSTUNREACH || numero == ENETUNREACH)
            return QStringLiteral("server irraggiungibile");
        return QStringLiteral("connessione non riuscita");
    }
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("nome del server sconosciuto");
    case CURLE_GOT_NOTHING:
        return QStringLiteral("il server ha chiuso senza rispondere");
    case CURLE_SEND_ERROR:
        return QStringLiteral("invio non riuscito");
    case CURLE_RECV_ERROR:
        return QStringLiteral("ricezione non riuscita");
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("risposta incompleta");
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("risposta che non e' HTTP");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("certificato del server non valido");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("connessione sicura non riuscita");
    default:
        // libcurl's own short text; it never holds the address.
        return QStringLiteral("errore di rete: ") + QString::fromUtf8(curl_easy_strerror(codice));
    }
}

// Tells failures of setting up the request from failures of the network. Esegui asks only when no
// head has arrived.
bool RichiestaImpossibile(CURLcode codice)
{
    switch (codice) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_FAILED_INIT:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_NOT_BUILT_IN:
        return true;
    default:
        return false;
    }
}

// Releases everything on each return from Esegui, in a fixed order: the easy handle leaves the
// multi handle before either is destroyed, and the header list goes last because the easy handle
// refers to it until then.
struct Risorse {
    CURL* curl = nullptr;
    CURLM* multi = nullptr;
    curl_slist* intestazioni = nullptr;
    ~Risorse()
    {
        if (multi && curl)
            curl_multi_remove_handle(multi, curl);
        if (curl)
            curl_easy_cleanup(curl);
        if (multi)
            curl_multi_cleanup(multi);
        curl_slist_free_all(intestazioni);
    }
};

// Used on the token before it goes into a header line, where a line break would end that line and
// start another header. Tabs and DEL count as control characters too.
bool ConControlli(const QString& testo)
{
    for (const QChar c : testo)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

} // namespace

void AnnullamentoWeb::Annulla()
{
    // The flag comes before the wake: a transfer woken first could check, find nothing and go back
    // to waiting. The flag is never cleared, so an object that was cancelled ends any later
    // transfer at once.
    annullato_.store(true);
    Sveglia();
}

void AnnullamentoWeb::Sveglia()
{
    // Held during the wake so that Collega(nullptr) has to wait, which keeps the multi handle
    // alive until curl_multi_wakeup returns.
    std::lock_guard lock(mutex_);
    if (multi_)
        curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void AnnullamentoWeb::Collega(void* multi)
{
    std::lock_guard lock(mutex_);
    multi_ = multi;
}

ClienteWeb::ClienteWeb(QByteArray userAgent, std::chrono::milliseconds attesaConnessione, QString token)
    : userAgent_(std::move(userAgent))
    , attesa_(attesaConnessione)
    , token_(std::move(token))
{
    InizializzaCurl();
}

void ClienteWeb::ImpostaToken(const QString& token)
{
    std::lock_guard lock(mutex_);
    token_ = token;
}

void ClienteWeb::Chiudi()
{
    // Set before taking the lock. Esegui checks the flag and registers itself under the same
    // mutex, so a transfer is either refused or found in inCorso_ and woken. This does not wait
    // for the transfers to end.
    chiuso_.store(true);
    std::lock_guard lock(mutex_);
    for (AnnullamentoWeb* a : inCorso_)
        a->Sveglia();
}

RispostaWeb ClienteWeb::Esegui(const RichiestaWeb& richiesta, const IndirizzoCantor& indirizzo,
                               AnnullamentoWeb* annullamento)
{
    RispostaWeb risposta;
    AnnullamentoWeb proprio;
    // Even without a cancellation from the caller there is one to register, so that Chiudi can
    // wake this transfer.
    AnnullamentoWeb& a = annullamento ? *annullamento : proprio;

    QString token;
    {
        std::lock_guard lock(mutex_);
        if (chiuso_.load()) {
            risposta.Esito = EsitoWeb::Chiuso;
            return risposta;
        }
        token = token_;
        inCorso_.insert(&a);
    }
    // Takes the pointer out of the set on every return. It is declared after proprio and so
    // destroyed before it, which keeps Chiudi from meeting a dangling pointer.
    struct Uscita {
        ClienteWeb* web;
        AnnullamentoWeb* a;
        ~Uscita()
        {
            std::lock_guard lock(web->mutex_);
            web->inCorso_.erase(a);
        }
    } uscita{this, &a};

    // Decided before any handle exists, so nothing reaches the network. Without a token the
    // address is not questioned and plain http goes ahead.
    if (!token.isEmpty() && !indirizzo.ChiaveAmmessa()) {
        risposta.Esito = EsitoWeb::ChiaveInChiaro;
        return risposta;
    }
    if (ConControlli(token)) {
        risposta.Esito = EsitoWeb::NonValida;
        risposta.Motivo = QStringLiteral("la chiave contiene caratteri di controllo");
        return risposta;
    }

    Risorse r;
    r.curl = curl_easy_init();
    r.multi = curl_multi_init();
    struct Scollega { // destroyed before r: nobody may wake the multi handle once it is gone
        AnnullamentoWeb* a;
        ~Scollega() { a->Collega(nullptr); }
    } scollega{&a};
    if (!r.curl || !r.multi) {
        risposta.Esito = EsitoWeb::NonValida;
        risposta.Motivo = QStringLiteral("libcurl non parte");
        return risposta;
    }
    CURL* c = r.curl;

    Trasferimento t;
    t.richiesta = &richiesta;
    t.risposta = &risposta;
    t.annullamento = &a;
    t.chiuso = &chiuso_;

    const QByteArray autorizzazione = "Authorization: Bearer " + token.toUtf8();
    if (!token.isEmpty())
        r.intestazioni = curl_slist_append(r.intestazioni, autorizzazione.constData());
    const QByteArray tipo = "Content-Type: " + richiesta.TipoCorpo;
    // An empty value removes the header libcurl would add on its own (a form type for POST).
    r.intestazioni = curl_slist_append(r.intestazioni, richiesta.TipoCorpo.isEmpty() ? "Content-Type:" : tipo.constData());
    const QByteArray accetta = "Accept: " + richiesta.Accetta;
    if (!richiesta.Accetta.isEmpty())
        r.intestazioni = curl_slist_append(r.intestazioni, accetta.constData());
    // Stops libcurl from announcing larger POST bodies with "Expect: 100-continue" and then
    // pausing for the server's interim reply.
    r.intestazioni = curl_slist_append(r.intestazioni, "Expect:");

    curl_easy_setopt(c, CURLOPT_URL, richiesta.Url.constData());
    // Keeps libcurl from using signals for its timeouts, which is required when transfers run on
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Never a proxy, whatever the environment says: the server is on this computer or named exactly.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Zero does not mean unlimited here: libcurl then falls back to its own default of 300
    // seconds.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(attesa_.count()));
    // Without a limit the transfer may last indefinitely, as an open stream needs; only the
    // connection phase stays bounded.
    if (richiesta.Limite.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(richiesta.Limite.count()));
    curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent_.constData());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, r.intestazioni);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &SuIntestazione);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &SuCorpo);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    if (qstrcmp(richiesta.Metodo, "POST") == 0) {
        const QByteArray& corpo = richiesta.Corpo ? *richiesta.Corpo : QByteArray();
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo.size()));
        // libcurl keeps this pointer and does not copy the bytes. The local corpo ends with this
        // block, but it shares its data with richiesta.Corpo, which lives until Esegui returns.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, corpo.constData());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }

    curl_multi_add_handle(r.multi, c);
    // An Annulla that came before this line found no handle to wake, but its flag is set and the
    // first check in the loop sees it.
    a.Collega(r.multi);

    bool interrotto = false;
    for (;;) {
        if (t.Interrompere()) {
            interrotto = true;
            break;
        }
        int attivi = 0;
        if (curl_multi_perform(r.multi, &attivi) != CURLM_OK)
            break;
        // No active transfer means it has finished, well or badly; the result is collected below.
        // Otherwise the poll waits for socket activity, a wake or at most one second.
        if (attivi == 0)
            break;
        // Woken early by Annulla or Chiudi (curl_multi_wakeup).
        curl_multi_poll(r.multi, nullptr, 0, 1000, nullptr);
    }

    CURLcode esito = CURLE_FAILED_INIT;
    bool finito = false;
    int restanti = 0;
    while (CURLMsg* m = curl_multi_info_read(r.multi, &restanti)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == c) {
            esito = m->data.result;
            finito = true;
        }
    }

    // Must come first: a stop by the caller also ends in a libcurl write error and would otherwise
    // be reported as a network failure.
    if (t.fermato) {
        risposta.Esito = EsitoWeb::Fermato;
        return risposta;
    }
    // A transfer that finished with CURLE_OK keeps its reply even if a cancellation arrived just
    // afterwards. One that failed while a flag was set counts as cancelled, which covers the 0
    // returned by SuCorpo. If both flags are set, Chiuso wins.
    if (interrotto || (!finito && t.Interrompere()) || (finito && esito != CURLE_OK && t.Interrompere())) {
        risposta.Esito = chiuso_.load() ? EsitoWeb::Chiuso : EsitoWeb::Annullato;
        return risposta;
    }
    if (!finito) {
        risposta.Esito = EsitoWeb::NonValida;
        risposta.Motivo = QStringLiteral("libcurl non ha concluso la richiesta");
        return risposta;
    }
    if (esito == CURLE_OK) {
        risposta.Esito = EsitoWeb::Completo;
        return risposta;
    }
    if (esito == CURLE_OPERATION_TIMEDOUT) {
        // The connect time stays 0 until the connection is made, which separates the two timeouts
        // that libcurl reports with the same code. A server that accepted after 20 ms and then
        // stayed silent gives TempoScaduto.
        curl_off_t connessa = 0;
        curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connessa);
        risposta.Esito = connessa > 0 ? EsitoWeb::TempoScaduto : EsitoWeb::ConnessioneLenta;
        return risposta;
    }
    risposta.Motivo = Motivo(esito, c);
    // The same error means different things by moment: a failed receive before the head is
    // NonRiuscita, after it Interrotta, with Stato already filled in.
    if (t.testa)
        risposta.Esito = EsitoWeb::Interrotta;
    else if (RichiestaImpossibile(esito))
        risposta.Esito = EsitoWeb::NonValida;
    else
        risposta.Esito = EsitoWeb::NonRiuscita;
    return risposta;
}

} // namespace Cantor::Client
