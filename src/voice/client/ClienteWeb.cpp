#include "voice/client/ClienteWeb.h"

#include "voice/client/IndirizzoCantor.h"

#include "fonda/web/FClienteCurl.h"

#include <curl/curl.h>

#include <cerrno>
#include <utility>

namespace Cantor::Client {

namespace {

QString Motivo(CURLcode codice, long numero)
{
    switch (codice) {
    case CURLE_COULDNT_CONNECT: {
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
    sveglia_.Sveglia();
}

ClienteWeb::ClienteWeb(QByteArray userAgent, std::chrono::milliseconds attesaConnessione, QString token)
    : userAgent_(std::move(userAgent))
    , attesa_(attesaConnessione)
    , token_(std::move(token))
{
    FONDA::FClienteCurl::Inizializza();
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
    struct Uscita {
        ClienteWeb* web;
        AnnullamentoWeb* a;
        ~Uscita()
        {
            std::lock_guard lock(web->mutex_);
            web->inCorso_.erase(a);
        }
    } uscita{this, &a};

    if (!token.isEmpty() && !indirizzo.ChiaveAmmessa()) {
        risposta.Esito = EsitoWeb::ChiaveInChiaro;
        return risposta;
    }
    if (ConControlli(token)) {
        risposta.Esito = EsitoWeb::NonValida;
        risposta.Motivo = QStringLiteral("la chiave contiene caratteri di controllo");
        return risposta;
    }

    FONDA::FRichiestaCurl r;
    r.Url = richiesta.Url;
    r.Metodo = richiesta.Metodo;
    r.Corpo = richiesta.Corpo;
    if (!token.isEmpty())
        r.Intestazioni.append("Authorization: Bearer " + token.toUtf8());
    // An empty value removes the header libcurl would add on its own (a form type for POST).
    r.Intestazioni.append(richiesta.TipoCorpo.isEmpty() ? QByteArray("Content-Type:")
                                                        : "Content-Type: " + richiesta.TipoCorpo);
    if (!richiesta.Accetta.isEmpty())
        r.Intestazioni.append("Accept: " + richiesta.Accetta);
    r.Intestazioni.append("Expect:");
    r.UserAgent = userAgent_;
    r.Protocolli = "http,https";
    // Never a proxy, whatever the environment says: the server is on this computer or named exactly.
    r.SenzaProxy = true;
    r.MassimoRinvii = 0;
    r.AttesaConnessione = attesa_;
    r.Limite = richiesta.Limite;
    const auto interrompere = [&] { return a.Annullato() || chiuso_.load(); };
    r.Interrompere = interrompere;
    if (richiesta.Intestazioni)
        r.Testa = [&](const FONDA::FTestaCurl& testa) {
            risposta.Stato = testa.Stato;
            return richiesta.Intestazioni(testa.Stato);
        };
    else
        r.Testa = [&](const FONDA::FTestaCurl& testa) {
            risposta.Stato = testa.Stato;
            return true;
        };
    if (richiesta.Pezzo)
        r.Pezzo = richiesta.Pezzo;

    FONDA::FEsitoCurl e = FONDA::FClienteCurl::Esegui(r, &a.sveglia_);
    risposta.Corpo = std::move(e.Corpo);

    if (e.Fermato) {
        risposta.Esito = EsitoWeb::Fermato;
        return risposta;
    }
    if (e.Interrotto || (!e.Finito && interrompere()) || (e.Finito && e.Codice != CURLE_OK && interrompere())) {
        risposta.Esito = chiuso_.load() ? EsitoWeb::Chiuso : EsitoWeb::Annullato;
        return risposta;
    }
    if (!e.Finito) {
        risposta.Esito = EsitoWeb::NonValida;
        risposta.Motivo = e.Dettaglio.isEmpty() ? QStringLiteral("libcurl non ha concluso la richiesta") : e.Dettaglio;
        return risposta;
    }
    const auto esito = static_cast<CURLcode>(e.Codice);
    if (esito == CURLE_OK) {
        risposta.Esito = EsitoWeb::Completo;
        return risposta;
    }
    if (esito == CURLE_OPERATION_TIMEDOUT) {
        risposta.Esito = e.Connesso ? EsitoWeb::TempoScaduto : EsitoWeb::ConnessioneLenta;
        return risposta;
    }
    risposta.Motivo = Motivo(esito, e.ErroreSistema);
    if (e.Testa)
        risposta.Esito = EsitoWeb::Interrotta;
    else if (RichiestaImpossibile(esito))
        risposta.Esito = EsitoWeb::NonValida;
    else
        risposta.Esito = EsitoWeb::NonRiuscita;
    return risposta;
}

} // namespace Cantor::Client
