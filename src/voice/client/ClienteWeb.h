#pragma once

#include "fonda/web/FClienteCurl.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

namespace Cantor::Client {

class IndirizzoCantor;

// A cancellation for one transfer: Annulla wakes the transfer at once from any thread.
class AnnullamentoWeb {
public:
    void Annulla();
    bool Annullato() const { return annullato_.load(); }

private:
    friend class ClienteWeb;
    void Sveglia();

    std::atomic<bool> annullato_{false};
    FONDA::FSvegliaCurl sveglia_; // wakes the transfer while it runs
};

// How a transfer ended.
enum class EsitoWeb {
    Completo,          // a whole reply, whatever its status
    Fermato,           // a callback of the caller stopped it
    TempoScaduto,      // the request's own limit
    ConnessioneLenta,  // the connection could not be opened in time
    NonRiuscita,       // refused, unreachable, closed before any reply
    Interrotta,        // broken after the reply's head
    Annullato,         // AnnullamentoWeb
    Chiuso,            // the client was closed
    ChiaveInChiaro,    // a token would have gone over plain http to another computer
    NonValida,         // the request could not be made
};

struct RichiestaWeb {
    const char* Metodo = "GET"; // "GET" or "POST"
    QByteArray Url;
    std::optional<QByteArray> Corpo; // POST body (may be empty)
    QByteArray TipoCorpo;            // Content-Type of the body, when not empty
    QByteArray Accetta;              // Accept, when not empty
    std::chrono::milliseconds Limite{0}; // for the whole request; 0 none
    // Streamed replies: called once the head is complete; false stops the transfer (Fermato).
    std::function<bool(int stato)> Intestazioni;
    // Streamed replies: every block of the body; false stops the transfer. Unset: the body is kept.
    std::function<bool(const char* dati, std::size_t quanti)> Pezzo;
};

struct RispostaWeb {
    EsitoWeb Esito = EsitoWeb::NonValida;
    int Stato = 0;     // 0 until a head arrived
    QByteArray Corpo;  // only without Pezzo
    QString Motivo;    // an Italian reason for failures
};

// The HTTP side of the voice client, over FClienteCurl: never through a proxy, no redirects, a connection limit for
// every request, the bearer token only where ChiaveAmmessa allows it. Shared by the requests and the
// event reader; Chiudi ends what is in progress and refuses what follows.
class ClienteWeb {
public:
    ClienteWeb(QByteArray userAgent, std::chrono::milliseconds attesaConnessione, QString token);

    void ImpostaToken(const QString& token);

    RispostaWeb Esegui(const RichiestaWeb& richiesta, const IndirizzoCantor& indirizzo,
                       AnnullamentoWeb* annullamento = nullptr);

    void Chiudi();
    bool Chiuso() const { return chiuso_.load(); }

private:
    const QByteArray userAgent_;
    const std::chrono::milliseconds attesa_;
    std::atomic<bool> chiuso_{false};
    mutable std::mutex mutex_;
    QString token_;
    std::set<AnnullamentoWeb*> inCorso_;
};

} // namespace Cantor::Client
