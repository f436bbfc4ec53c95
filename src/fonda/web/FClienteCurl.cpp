#include "fonda/web/FClienteCurl.h"

#include <curl/curl.h>

#include <exception>

namespace FONDA {

namespace {

QString MotivoDiSerie(int stato)
{
    switch (stato) {
    case 200: return QStringLiteral("OK");
    case 201: return QStringLiteral("Created");
    case 202: return QStringLiteral("Accepted");
    case 204: return QStringLiteral("No Content");
    case 206: return QStringLiteral("Partial Content");
    case 301: return QStringLiteral("Moved Permanently");
    case 302: return QStringLiteral("Found");
    case 303: return QStringLiteral("See Other");
    case 304: return QStringLiteral("Not Modified");
    case 307: return QStringLiteral("Temporary Redirect");
    case 308: return QStringLiteral("Permanent Redirect");
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 408: return QStringLiteral("Request Timeout");
    case 410: return QStringLiteral("Gone");
    case 429: return QStringLiteral("Too Many Requests");
    case 500: return QStringLiteral("Internal Server Error");
    case 501: return QStringLiteral("Not Implemented");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    default: return {};
    }
}

// State of one transfer, shared with libcurl's callbacks.
struct Trasferimento {
    const FRichiestaCurl* richiesta = nullptr;
    FEsitoCurl* esito = nullptr;
    CURL* curl = nullptr;
    bool seguiRinvii = false;

    // The reply whose head is arriving; a redirect or an interim reply starts a new one.
    FTestaCurl testa;
    bool haLocation = false;
    std::exception_ptr errore;

    bool Interrompere()
    {
        if (esito->Interrotto)
            return true;
        if (!richiesta->Interrompere)
            return false;
        try {
            esito->Interrotto = richiesta->Interrompere();
        } catch (...) {
            errore = std::current_exception();
            esito->Interrotto = true;
        }
        return esito->Interrotto;
    }

    // Runs one of the caller's callbacks; false stops the transfer.
    template <typename F>
    bool Chiama(F&& f)
    {
        try {
            if (f())
                return true;
            esito->Fermato = true;
        } catch (...) {
            errore = std::current_exception();
        }
        return false;
    }

    bool Consegna()
    {
        esito->Testa = true;
        if (testa.Stato == 0)
            testa.Stato = 200; // a scheme without a status line (file:) that could be read
        if (testa.Motivo.isEmpty())
            testa.Motivo = MotivoDiSerie(testa.Stato);
        if (!richiesta->Testa)
            return true;
        return Chiama([&] { return richiesta->Testa(testa); });
    }
};

size_t SuIntestazione(char* dati, size_t dimensione, size_t quanti, void* utente)
{
    auto* t = static_cast<Trasferimento*>(utente);
    const size_t n = dimensione * quanti;
    if (t->esito->Testa)
        return n; // trailers after a chunked body
    const QByteArray riga = QByteArray(dati, static_cast<qsizetype>(n)).trimmed();

    if (riga.startsWith("HTTP/")) {
        // "HTTP/1.1 404 Not Found"; HTTP/2 sends no reason phrase.
        t->testa = FTestaCurl{};
        t->haLocation = false;
        const qsizetype primo = riga.indexOf(' ');
        if (primo > 0) {
            const qsizetype secondo = riga.indexOf(' ', primo + 1);
            const QByteArray codice = riga.mid(primo + 1, secondo < 0 ? -1 : secondo - primo - 1);
            t->testa.Stato = codice.toInt();
            if (secondo > 0)
                t->testa.Motivo = QString::fromLatin1(riga.mid(secondo + 1).trimmed());
        }
        return n;
    }
    if (riga.isEmpty()) {
        const int stato = t->testa.Stato;
        if (stato >= 100 && stato < 200)
            return n; // interim reply, the real one follows
        if (stato >= 300 && stato < 400 && t->haLocation && t->seguiRinvii)
            return n; // libcurl follows it
        return t->Consegna() ? n : 0;
    }
    const qsizetype dueP = riga.indexOf(':');
    if (dueP <= 0)
        return n;
    const QByteArray nome = riga.left(dueP).trimmed().toLower();
    const QByteArray valore = riga.mid(dueP + 1).trimmed();
    if (nome == "content-length") {
        bool ok = false;
        const qint64 lunghezza = valore.toLongLong(&ok);
        if (ok && lunghezza >= 0)
            t->testa.Lunghezza = lunghezza;
    } else if (nome == "location" && !valore.isEmpty()) {
        t->haLocation = true;
    }
    return n;
}

size_t SuCorpo(char* dati, size_t dimensione, size_t quanti, void* utente)
{
    auto* t = static_cast<Trasferimento*>(utente);
    const size_t n = dimensione * quanti;
    if (!t->esito->Testa) {
        // Schemes without a status line (file:) may deliver their body without a head.
        curl_off_t lunghezza = -1;
        if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &lunghezza) == CURLE_OK && lunghezza >= 0)
            t->testa.Lunghezza = static_cast<qint64>(lunghezza);
        if (!t->Consegna())
            return 0;
    }
    if (t->Interrompere())
        return 0;
    t->esito->Ricevuti += static_cast<qint64>(n);
    if (!t->richiesta->Pezzo) {
        t->esito->Corpo.append(dati, static_cast<qsizetype>(n));
        return n;
    }
    if (n > 0 && !t->Chiama([&] { return t->richiesta->Pezzo(dati, n); }))
        return 0;
    return n;
}

int SuAvanzamento(void* utente, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Also called about once a second while nothing arrives.
    return static_cast<Trasferimento*>(utente)->Interrompere() ? 1 : 0;
}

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

} // namespace

void FSvegliaCurl::Sveglia()
{
    std::lock_guard lock(mutex_);
    if (multi_)
        curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void FSvegliaCurl::Collega(void* multi)
{
    std::lock_guard lock(mutex_);
    multi_ = multi;
}

void FClienteCurl::Inizializza()
{
    // curl_global_init must not race with itself or with a handle being made: once per process, for all.
    static std::once_flag fatto;
    std::call_once(fatto, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

FEsitoCurl FClienteCurl::Esegui(const FRichiestaCurl& richiesta, FSvegliaCurl* sveglia)
{
    Inizializza();
    FEsitoCurl esito;
    FSvegliaCurl propria;
    FSvegliaCurl& s = sveglia ? *sveglia : propria;

    Risorse r;
    r.curl = curl_easy_init();
    r.multi = curl_multi_init();
    struct Scollega { // destroyed before r: nobody may wake the multi handle once it is gone
        FSvegliaCurl* s;
        ~Scollega() { s->Collega(nullptr); }
    } scollega{&s};
    if (!r.curl || !r.multi) {
        esito.Dettaglio = QStringLiteral("libcurl non parte");
        return esito;
    }
    CURL* c = r.curl;

    Trasferimento t;
    t.richiesta = &richiesta;
    t.esito = &esito;
    t.curl = c;
    t.seguiRinvii = richiesta.MassimoRinvii > 0;

    for (const QByteArray& riga : richiesta.Intestazioni)
        r.intestazioni = curl_slist_append(r.intestazioni, riga.constData());

    char buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, richiesta.Url.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, buffer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, richiesta.Protocolli.constData());
    if (richiesta.SenzaProxy) {
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    }
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, t.seguiRinvii ? 1L : 0L);
    if (t.seguiRinvii) {
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(richiesta.MassimoRinvii));
        if (!richiesta.ProtocolliRinvio.isEmpty())
            curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, richiesta.ProtocolliRinvio.constData());
    }
    if (richiesta.AttesaConnessione.count() > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(richiesta.AttesaConnessione.count()));
    if (richiesta.Limite.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(richiesta.Limite.count()));
    if (richiesta.Blocco > 0)
        curl_easy_setopt(c, CURLOPT_BUFFERSIZE, richiesta.Blocco);
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!richiesta.UserAgent.isEmpty())
        curl_easy_setopt(c, CURLOPT_USERAGENT, richiesta.UserAgent.constData());
    if (r.intestazioni)
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, r.intestazioni);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &SuIntestazione);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &SuCorpo);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    if (richiesta.Interrompere) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &SuAvanzamento);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    if (richiesta.Metodo == "POST") {
        const QByteArray& corpo = richiesta.Corpo ? *richiesta.Corpo : QByteArray();
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, corpo.constData());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }

    curl_multi_add_handle(r.multi, c);
    s.Collega(r.multi);

    for (;;) {
        if (t.Interrompere())
            break;
        int attivi = 0;
        if (curl_multi_perform(r.multi, &attivi) != CURLM_OK)
            break;
        if (attivi == 0)
            break;
        // Woken early by FSvegliaCurl::Sveglia (curl_multi_wakeup).
        curl_multi_poll(r.multi, nullptr, 0, 1000, nullptr);
    }

    int restanti = 0;
    while (CURLMsg* m = curl_multi_info_read(r.multi, &restanti)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == c) {
            esito.Codice = static_cast<int>(m->data.result);
            esito.Finito = true;
        }
    }
    if (esito.Finito && esito.Codice == CURLE_OK && !esito.Testa && !t.errore)
        t.Consegna(); // a reply without a body, from a scheme without a head (an empty file:)
    if (t.errore)
        std::rethrow_exception(t.errore);

    curl_off_t connessa = 0;
    curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connessa);
    esito.Connesso = connessa > 0;
    curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &esito.ErroreSistema);
    if (esito.Finito && esito.Codice != CURLE_OK)
        esito.Dettaglio = QString::fromUtf8(buffer[0] ? buffer : curl_easy_strerror(static_cast<CURLcode>(esito.Codice)))
                              .trimmed();
    return esito;
}

} // namespace FONDA
