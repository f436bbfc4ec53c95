/*
 * Performs one blocking request through libcurl and hands the reply to the caller in two steps,
 * first the head of the final reply, then the body in pieces. Ricevi keeps the state of the
 * transfer on its stack and libcurl passes it back to the callbacks. An exception raised there is
 * stored in that state, because it must not cross C code, and is thrown again when the transfer
 * has ended. Ricevi accepts whatever status arrives; Leggi builds on it, refuses statuses outside
 * 200-299 and gathers the body in memory up to a limit.
 */
#include "fonda/updates/FClienteWeb.h"

#include "fonda/updates/FRichiestaWebException.h"
#include "fonda/updates/FRispostaInterrottaException.h"
#include "fonda/updates/FTempoScadutoException.h"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>

namespace FONDA {

namespace {

// Fills in the reason phrase when the reply brought none; a status outside the table gives an
// empty string.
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

void InizializzaCurl()
{
    // curl_global_init is not safe to race; once per process before any handle.
    static std::once_flag fatto;
    std::call_once(fatto, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one transfer, shared with libcurl's callbacks.
struct Trasferimento {
    // These three point at Ricevi's own arguments, which stay alive because curl_easy_perform
    // returns before Ricevi does.
    const FAnnullamento* annullamento = nullptr;
    const FClienteWeb::Intestazioni* intestazioni = nullptr;
    const FClienteWeb::Pezzo* pezzo = nullptr;
    bool seguiRinvii = true;
    CURL* curl = nullptr;

    // The reply whose head is arriving; a redirect or an interim reply starts a new one.
    FRispostaWeb risposta;
    // A 3xx reply without a Location cannot be followed, so it has to be delivered as the final
    // one.
    bool haLocation = false;
    bool consegnata = false; // the final head went to intestazioni
    qint64 ricevuti = 0;
    // What a callback caught; when set, it takes precedence over libcurl's own result code.
    std::exception_ptr errore;

    // Gives the head to the caller. False means the caller's function threw: the exception is in
    // errore and the transfer must be stopped.
    bool Consegna()
    {
        // Set before the call, so that a function that throws is not called a second time.
        consegnata = true;
        if (risposta.Stato == 0)
            risposta.Stato = 200; // a scheme without a status line (file:) that could be read
        if (risposta.Motivo.isEmpty())
            risposta.Motivo = MotivoDiSerie(risposta.Stato);
        try {
            if (*intestazioni)
                (*intestazioni)(risposta);
            return true;
        } catch (...) {
            errore = std::current_exception();
            return false;
        }
    }
};

// libcurl calls this once for each header line, with no terminating zero. Returning a count other
// than n makes it abort the transfer.
size_t SuIntestazione(char* dati, size_t dimensione, size_t quanti, void* utente)
{
    auto* t = static_cast<Trasferimento*>(utente);
    const size_t n = dimensione * quanti;
    if (t->consegnata)
        return n; // trailers after a chunked body
    // Trimming removes the line ending, so the blank line that closes a head becomes empty and is
    // recognised below.
    const QByteArray riga = QByteArray(dati, static_cast<qsizetype>(n)).trimmed();

    if (riga.startsWith("HTTP/")) {
        // "HTTP/1.1 404 Not Found"; HTTP/2 sends no reason phrase.
        t->risposta = FRispostaWeb{};
        // Together with the new FRispostaWeb, this keeps the length and Location of a followed 302
        // from being taken for those of the 200 after it.
        t->haLocation = false;
        const qsizetype primo = riga.indexOf(' ');
        if (primo > 0) {
            const qsizetype secondo = riga.indexOf(' ', primo + 1);
            // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, so three characters from 9
            // give "404". In "HTTP/2 404" there is no second space, and -1 takes the rest of the
            // line.
            const QByteArray codice = riga.mid(primo + 1, secondo < 0 ? -1 : secondo - primo - 1);
            t->risposta.Stato = codice.toInt();
            if (secondo > 0)
                t->risposta.Motivo = QString::fromLatin1(riga.mid(secondo + 1).trimmed());
        }
        return n;
    }
    if (riga.isEmpty()) {
        const int stato = t->risposta.Stato;
        if (stato >= 100 && stato < 200)
            return n; // interim reply, the real one follows
        if (stato >= 300 && stato < 400 && t->haLocation && t->seguiRinvii)
            return n; // libcurl follows it
        // The blank line is not zero bytes long, so 0 differs from n and stops the transfer before
        // the body.
        return t->Consegna() ? n : 0;
    }
    const qsizetype dueP = riga.indexOf(':');
    if (dueP <= 0)
        return n;
    // Header names are case-insensitive, and HTTP/2 sends them in lower case.
    const QByteArray nome = riga.left(dueP).trimmed().toLower();
    const QByteArray valore = riga.mid(dueP + 1).trimmed();
    if (nome == "content-length") {
        bool ok = false;
        const qint64 lunghezza = valore.toLongLong(&ok);
        // A length that is negative or not a number is ignored, so a reader of the body cannot
        // rely on Lunghezza being there.
        if (ok && lunghezza >= 0)
            t->risposta.Lunghezza = lunghezza;
    } else if (nome == "location" && !valore.isEmpty()) {
        t->haLocation = true;
    }
    return n;
}

size_t SuCorpo(char* dati, size_t dimensione, size_t quanti, void* utente)
{
    auto* t = static_cast<Trasferimento*>(utente);
    const size_t n = dimensione * quanti;
    if (!t->consegnata) {
        // Schemes without a status line (file:) may deliver their body without a head.
        curl_off_t lunghezza = -1;
        // libcurl reports -1 when it does not know the size; Lunghezza then stays as it was.
        if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &lunghezza) == CURLE_OK && lunghezza >= 0)
            t->risposta.Lunghezza = static_cast<qint64>(lunghezza);
        if (!t->Consegna())
            return 0;
    }
    try {
        // Checked at each piece, so a cancellation during a fast download does not wait for the
        // next progress call. The exception takes the same way out as one thrown by pezzo.
        t->annullamento->Verifica();
        t->ricevuti += static_cast<qint64>(n);
        if (*t->pezzo && n > 0)
            (*t->pezzo)(dati, static_cast<qsizetype>(n));
    } catch (...) {
        t->errore = std::current_exception();
        return 0;
    }
    return n;
}

// A nonzero result ends curl_easy_perform with CURLE_ABORTED_BY_CALLBACK, which Ricevi turns into
// FAnnullatoException, the type that Verifica throws in SuCorpo.
int SuAvanzamento(void* utente, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Also called about once a second while nothing arrives, so a stalled transfer still sees a cancellation.
    return static_cast<Trasferimento*>(utente)->annullamento->Annullato() ? 1 : 0;
}

// Lets unique_ptr release the handle on the throwing paths of Ricevi as well.
struct ChiudiCurl {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// The buffer holds the details of this particular failure; when libcurl wrote none, the general
// text for the code is used.
QString Dettaglio(CURLcode codice, const char* buffer)
{
    const QString testo = QString::fromUtf8(buffer[0] ? buffer : curl_easy_strerror(codice));
    return testo.trimmed();
}

} // namespace

// Both functions run on the calling thread, inside curl_easy_perform, so a slow one holds up the
// transfer. A normal return means that the transfer was completed, not that the server agreed: a
// 404 also returns normally unless intestazioni throws.
void FClienteWeb::Ricevi(const QUrl& indirizzo, const FAnnullamento& annullamento, const Intestazioni& intestazioni,
                         const Pezzo& pezzo) const
{
    InizializzaCurl();
    // A request cancelled beforehand ends here, without opening a connection.
    annullamento.Verifica();
    const QString testo = indirizzo.toString();

    std::unique_ptr<CURL, ChiudiCurl> curl(curl_easy_init());
    if (!curl)
        throw FRichiestaWebException(QStringLiteral("richiesta di ") + testo + QStringLiteral(": libcurl non parte"), 0);
    CURL* c = curl.get();

    Trasferimento t;
    t.annullamento = &annullamento;
    t.intestazioni = &intestazioni;
    t.pezzo = &pezzo;
    t.seguiRinvii = MassimoRinvii > 0;
    t.curl = c;

    // Zeroed so that an empty first character tells Dettaglio that libcurl left no message.
    char buffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = indirizzo.toString(QUrl::FullyEncoded).toUtf8();
    const QByteArray agente = UserAgent.toUtf8();
    const bool sicuro = indirizzo.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;

    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, buffer);
    // Keeps libcurl from using signals for its timeouts: they belong to the whole process, while
    // transfers may run on several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,file");
    // Never from a secure address down to plain http, never to file:.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, sicuro ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, t.seguiRinvii ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(MassimoRinvii));
    // Covers the whole transfer, body included, not just the wait for the first byte; libcurl
    // takes 0 as no limit.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(Timeout.count()));
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(BloccoLettura));
    // Without this, a proxy's "200" reply to CONNECT would reach SuIntestazione and be delivered
    // as the final head.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!agente.isEmpty())
        curl_easy_setopt(c, CURLOPT_USERAGENT, agente.constData());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &SuIntestazione);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &SuCorpo);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &SuAvanzamento);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // Progress calls are off by default; without this line SuAvanzamento would not run and a
    // stalled transfer would not notice a cancellation.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    const CURLcode esito = curl_easy_perform(c);
    // Comes before the result code: libcurl knows a callback's failure only as a write error, and
    // the caller would get a generic network error in place of the real exception.
    if (t.errore)
        std::rethrow_exception(t.errore);

    const QString prefisso = QStringLiteral("richiesta di ") + testo + QStringLiteral(": ");
    switch (esito) {
    case CURLE_OK:
        // A reply that ended without a body and without a closed head, such as an empty file, is
        // delivered here, so success implies that intestazioni was given a head.
        if (!t.consegnata && !t.Consegna())
            std::rethrow_exception(t.errore);
        return;
    case CURLE_ABORTED_BY_CALLBACK:
        throw FAnnullatoException();
    case CURLE_OPERATION_TIMEDOUT:
        // Whole seconds are shown as such: 30000 gives "30 s", 1500 gives "1500 ms".
        throw FTempoScadutoException(prefisso + QStringLiteral("nessuna risposta completa entro ")
                                     + (Timeout.count() % 1000 == 0
                                            ? QString::number(Timeout.count() / 1000) + QStringLiteral(" s")
                                            : QString::number(Timeout.count()) + QStringLiteral(" ms")));
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2_STREAM:
        // Only a reply whose head was delivered counts as interrupted; before that, the same codes
        // fall through to the general network error below.
        if (t.consegnata)
            throw FRispostaInterrottaException(prefisso + QStringLiteral("la risposta si e' interrotta dopo ")
                                               + QString::number(t.ricevuti) + QStringLiteral(" byte"));
        break;
    default:
        break;
    }

    QString motivo;
    switch (esito) {
    case CURLE_COULDNT_RESOLVE_HOST:
        motivo = QStringLiteral("il nome ") + indirizzo.host() + QStringLiteral(" non si risolve");
        break;
    case CURLE_COULDNT_CONNECT:
        motivo = QStringLiteral("connessione non riuscita");
        break;
    case CURLE_TOO_MANY_REDIRECTS:
        motivo = QStringLiteral("troppi rinvii");
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
        motivo = QStringLiteral("protocollo non ammesso (") + Dettaglio(esito, buffer) + u')';
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
        motivo = QStringLiteral("connessione sicura non riuscita (") + Dettaglio(esito, buffer) + u')';
        break;
    case CURLE_FILE_COULDNT_READ_FILE:
        motivo = QStringLiteral("file non trovato");
        break;
    case CURLE_GOT_NOTHING:
        motivo = QStringLiteral("il server ha chiuso senza rispondere");
        break;
    default:
        motivo = QStringLiteral("errore di rete (") + Dettaglio(esito, buffer) + u')';
        break;
    }
    // Status 0 tells these failures, where no usable reply came, from a refusal that carries the
    // server's HTTP status.
    throw FRichiestaWebException(prefisso + motivo, 0);
}

// The exceptions thrown by the two lambdas pass through Trasferimento and come out of Ricevi with
// their own type. On failure the partial body is dropped.
QByteArray FClienteWeb::Leggi(const QUrl& indirizzo, const FAnnullamento& annullamento) const
{
    const QString prefisso = QStringLiteral("richiesta di ") + indirizzo.toString() + QStringLiteral(": ");
    QByteArray corpo;
    const Intestazioni controlla = [&](const FRispostaWeb& risposta) {
        // A file: address passes this test because Consegna gives it status 200.
        if (risposta.Stato < 200 || risposta.Stato > 299)
            throw FRichiestaWebException(prefisso + QStringLiteral("HTTP ") + QString::number(risposta.Stato) + u' '
                                             + risposta.Motivo,
                                         risposta.Stato);
        // An announced length over the limit is refused before any of the body is stored; one
        // equal to the limit is accepted.
        if (risposta.Lunghezza && *risposta.Lunghezza > LimiteInMemoria)
            throw FRispostaInterrottaException(prefisso + QStringLiteral("la risposta supera ")
                                               + QString::number(LimiteInMemoria) + QStringLiteral(" byte"));
    };
    const Pezzo aggiungi = [&](const char* dati, qsizetype quanti) {
        // The announced length may be absent, so the real size is checked before each append. With
        // a limit of 100 and 90 bytes held, a piece of 10 fits and one of 11 throws.
        if (corpo.size() + quanti > LimiteInMemoria)
            throw FRispostaInterrottaException(prefisso + QStringLiteral("la risposta supera ")
                                               + QString::number(LimiteInMemoria) + QStringLiteral(" byte"));
        corpo.append(dati, quanti);
    };
    Ricevi(indirizzo, annullamento, controlla, aggiungi);
    return corpo;
}

} // namespace FONDA
