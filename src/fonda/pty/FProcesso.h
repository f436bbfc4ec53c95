#pragma once

#include <QString>

#include <optional>

namespace FONDA {

// Small process helpers used around the pseudo-terminal and the update notice.
class FProcesso {
public:
    FProcesso() = delete;

    // The full path of an executable: a name with "/" is taken as a path, any other
    // is looked for in the ":"-separated list (PATH when none is given). Entries may
    // be written in double quotes; empty ones are skipped.
    static std::optional<QString> Trova(const QString& nome, const std::optional<QString>& percorsi = std::nullopt);
    static std::optional<QString> Candidato(const QString& percorso);
    // A regular file with at least one execute bit; false on any access failure.
    static bool Eseguibile(const QString& percorso);

    // Opens an existing file or folder, or an http(s) address, with the desktop's
    // opener, without waiting for it. False for anything else or when the opener
    // cannot be started.
    static bool ApriConIlSistema(const QString& obiettivo);
};

} // namespace FONDA
