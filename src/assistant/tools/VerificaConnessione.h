#pragma once

#include "connections/record/Connessione.h"

#include <QString>

#include <optional>

namespace Nivara {

// What a connection saved by the assistant may not hold: the assistant's text must not be able to make the
// user's next connect touch a local file, run or load anything here or forward anything, nor break the
// settings file. Its ssh options must be in OpzioniPermesse. Options the user types in the connections
// window are not checked here.
class VerificaConnessione {
public:
    VerificaConnessione() = delete;

    // Why the record is refused (an Italian text for the assistant), or none.
    static std::optional<QString> Rifiuto(const Connessione& record);
    // The first ssh option outside OpzioniPermesse, as written; none when there is none.
    static std::optional<QString> OpzioneVietata(const QString& opzioniSsh);
};

} // namespace Nivara
