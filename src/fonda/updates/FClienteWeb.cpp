#include "fonda/updates/FClienteWeb.h"

#include "fonda/updates/FRichiestaWebException.h"
#include "fonda/updates/FRispostaInterrottaException.h"
#include "fonda/updates/FTempoScadutoException.h"
#include "fonda/web/FClienteCurl.h"

#include <curl/curl.h>

#include <cstddef>

namespace FONDA {

void FClienteWeb::Ricevi(const QUrl& indirizzo, const FAnnullamento& annullamento, const Intestazioni& intestazioni,
                         const Pezzo& pezzo) const
{
    annullamento.Verifica();
    const QString testo = indirizzo.toString();
    const bool sicuro = indirizzo.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;

    FRichiestaCurl richiesta;
    richiesta.Url = indirizzo.toString(QUrl::FullyEncoded).toUtf8();
    richiesta.UserAgent = UserAgent.toUtf8();
    richiesta.Protocolli = "http,https,file";
    // Never from a secure address down to plain http, never to file:.
    richiesta.ProtocolliRinvio = sicuro ? "https" : "http,https";
    richiesta.MassimoRinvii = MassimoRinvii;
    richiesta.Limite = Timeout;
    richiesta.Blocco = static_cast<long>(BloccoLettura);
    richiesta.Interrompere = [&] { return annullamento.Annullato(); };
    richiesta.Testa = [&](const FTestaCurl& testa) {
        if (intestazioni)
            intestazioni(FRispostaWeb{testa.Stato, testa.Motivo, testa.Lunghezza});
        return true;
    };
    richiesta.Pezzo = [&](const char* dati, std::size_t quanti) {
        annullamento.Verifica();
        if (pezzo)
            pezzo(dati, static_cast<qsizetype>(quanti));
        return true;
    };

    // A failure thrown by a callback comes out of Esegui as it is.
    const FEsitoCurl esito = FClienteCurl::Esegui(richiesta);
    if (esito.Interrotto)
        throw FAnnullatoException();

    const QString prefisso = QStringLiteral("richiesta di ") + testo + QStringLiteral(": ");
    if (!esito.Finito)
        throw FRichiestaWebException(prefisso + QStringLiteral("libcurl non parte"), 0);
    const auto codice = static_cast<CURLcode>(esito.Codice);
    switch (codice) {
    case CURLE_OK:
        return;
    case CURLE_ABORTED_BY_CALLBACK:
        throw FAnnullatoException();
    case CURLE_OPERATION_TIMEDOUT:
        throw FTempoScadutoException(prefisso + QStringLiteral("nessuna risposta completa entro ")
                                     + (Timeout.count() % 1000 == 0
                                            ? QString::number(Timeout.count() / 1000) + QStringLiteral(" s")
                                            : QString::number(Timeout.count()) + QStringLiteral(" ms")));
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2_STREAM:
        if (esito.Testa)
            throw FRispostaInterrottaException(prefisso + QStringLiteral("la risposta si e' interrotta dopo ")
                                               + QString::number(esito.Ricevuti) + QStringLiteral(" byte"));
        break;
    default:
        break;
    }

    QString motivo;
    switch (codice) {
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
        motivo = QStringLiteral("protocollo non ammesso (") + esito.Dettaglio + u')';
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
        motivo = QStringLiteral("connessione sicura non riuscita (") + esito.Dettaglio + u')';
        break;
    case CURLE_FILE_COULDNT_READ_FILE:
        motivo = QStringLiteral("file non trovato");
        break;
    case CURLE_GOT_NOTHING:
        motivo = QStringLiteral("il server ha chiuso senza rispondere");
        break;
    default:
        motivo = QStringLiteral("errore di rete (") + esito.Dettaglio + u')';
        break;
    }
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
