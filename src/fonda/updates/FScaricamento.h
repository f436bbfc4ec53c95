#pragma once

#include "fonda/updates/FAnnullamento.h"
#include "fonda/updates/FClienteWeb.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace FONDA {

// Downloads one file and proves it is the one announced: the size is checked while the bytes arrive, the
// SHA-256 is computed on the way, and only a file that passes is moved under its final name, in one rename.
// The bytes go to the destination + ".parziale" meanwhile; a download that fails for any reason removes it, and
// the destination is never touched. No retry, no resume.
//
// Failures: FScaricamentoException (refused by the server, with Stato; or different from what was expected,
// Stato 0), and those of FClienteWeb and FFileException unchanged.
class FScaricamento {
public:
    FScaricamento() = delete;

    // Called before every read of the body, so first with 0; the total is the declared length, else the
    // expected size. It runs on the downloading thread.
    using Avanzamento = std::function<void(qint64 ricevuti, std::optional<qint64> totale)>;

    // The lower-case hexadecimal SHA-256 of the file now at destinazione.
    static QFuture<QString> ScaricaAsync(const FClienteWeb& client, const QUrl& indirizzo, const QString& destinazione,
                                         const std::optional<QString>& sha256Atteso = std::nullopt,
                                         const Avanzamento& avanzamento = {}, const FAnnullamento& annullamento = {},
                                         std::optional<qint64> byteAttesi = std::nullopt);

    // The same on the calling thread.
    static QString Scarica(const FClienteWeb& client, const QUrl& indirizzo, const QString& destinazione,
                           const std::optional<QString>& sha256Atteso = std::nullopt,
                           const Avanzamento& avanzamento = {}, const FAnnullamento& annullamento = {},
                           std::optional<qint64> byteAttesi = std::nullopt);
};

} // namespace FONDA
