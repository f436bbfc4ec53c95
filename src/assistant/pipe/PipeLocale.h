#pragma once

#include "fonda/os/FDescrittore.h"
#include "fonda/os/FIdentita.h"

#include <QString>

#include <optional>

namespace Nivara {

// An open end of the window's pipe: the descriptor, closed when released. Move only.
using PipeAperta = FONDA::FDescrittore;

// Where the window's pipe lives and who may use it, computed the same way by the window and by the bridge:
// a Unix-domain socket in a folder that only the user can enter, and each end checks the user of the other.
class PipeLocale {
public:
    PipeLocale() = delete;

    // The name as a plain file name inside the folder: letters, digits, "-", "_" and "." stay, every other
    // character becomes "_", and so do leading dots, so that no name reaches outside the folder ("/", "..").
    static QString NomeSicuro(const QString& nome);
    // "NIVARA_MCP_" + the login name of the effective user (its number when it has none).
    static QString NomeUtente();

    // Why the folder is not private to the user: missing, not a folder, a symbolic link, another owner, or
    // open to group or others. Empty when it is.
    static QString VerificaCartella(const QString& cartella, FONDA::FIdUtente uid);

    // The folder of the pipes: XDG_RUNTIME_DIR when it is set and private to the user, otherwise
    // "nivara-" + uid in the temporary folder, or when that one is not the user's alone (planted by someone
    // else, a link, open to others) the first of "nivara-" + uid + "-2" .. "-" + CartelleRiserva that is, or
    // that is missing (made with mode 0700 when crea is true). Window and bridge walk the same series, so
    // they meet in the same folder. Empty with *errore set when there is no private folder, and empty with
    // *errore untouched when crea is false and the folder of ours does not exist yet.
    static QString Cartella(bool crea, QString* errore);
    static constexpr int CartelleRiserva = 16;

    // The socket path of the pipe name (made safe with NomeSicuro), or empty (see Cartella).
    static QString Percorso(const QString& nome, bool crea, QString* errore);

    // The user at the other end of a connected Unix-domain socket, or none when the system does not say.
    static std::optional<FONDA::FIdUtente> UidPari(int fd);
    // Why the other end is not the user atteso; empty when it is.
    static QString VerificaPari(int fd, FONDA::FIdUtente atteso);

    // Whole buffer to a socket (no SIGPIPE) or to any descriptor; false with errno set on failure.
    static bool ScriviTutto(int fd, const char* dati, qsizetype n);
    // The system's text for an errno value.
    static QString Errore(int numero);
};

} // namespace Nivara
