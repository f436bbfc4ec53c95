#pragma once

#include "fonda/updates/FAnnullamento.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace FONDA {

// The head of the final reply of a request, after any redirects.
struct FRispostaWeb {
    int Stato = 0;                       // the status code; 200 for a file: address that could be read
    QString Motivo;                      // the reason phrase, or the standard one when the server sends none
    std::optional<qint64> Lunghezza;     // the declared length of the body, when declared
};

// The update system's web client (over FClienteCurl): GET only, redirects followed (never from https down to
// http), one time limit for the whole request, bodies streamed in blocks of at most BloccoLettura bytes. It
// holds settings only, so it is copied freely and used from any thread; every request opens its own handle.
//
// Failures: FRichiestaWebException (a status outside 200-299, with Stato, or a site that cannot be reached,
// Stato 0), FTempoScadutoException, FRispostaInterrottaException (a body broken off), FAnnullatoException.
class FClienteWeb {
public:
    static constexpr qsizetype BloccoLettura = 65536;

    QString UserAgent;                          // sent when not empty
    std::chrono::milliseconds Timeout{600000};  // for the whole request, body included
    int MassimoRinvii = 50;                     // 0 follows no redirect
    qint64 LimiteInMemoria = 16 * 1024 * 1024;  // the most Leggi keeps in memory

    // The whole body of a successful reply.
    QByteArray Leggi(const QUrl& indirizzo, const FAnnullamento& annullamento = {}) const;

    using Intestazioni = std::function<void(const FRispostaWeb&)>;
    using Pezzo = std::function<void(const char* dati, qsizetype quanti)>;

    // Streams one GET: intestazioni once for the final reply as soon as its head has arrived (whatever its
    // status), then pezzo for every block of the body. A failure thrown by either callback stops the transfer
    // and is thrown again from here as it is.
    void Ricevi(const QUrl& indirizzo, const FAnnullamento& annullamento, const Intestazioni& intestazioni,
                const Pezzo& pezzo) const;
};

} // namespace FONDA
