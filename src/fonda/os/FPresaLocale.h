#pragma once

#include "fonda/os/FIdentita.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <optional>

namespace FONDA {

// The system's side of a local (same-machine) connection between two processes of one user: a number for
// the open end, as the socket layer hands it out, read and written by plain blocking calls.
class FPresaLocale {
public:
    FPresaLocale() = delete;

    // What is at the path of a pipe.
    enum class Voce {
        Manca,   // nothing
        Nostra,  // a pipe of the given user
        Estranea, // anything else
        Errore,  // the system would not say (*errore tells why)
    };

    // The longest path (in bytes of the file system's encoding) a pipe may have.
    static qsizetype LunghezzaMassima();
    static Voce Esamina(const QString& percorso, FIdUtente utente, int* errore);
    // Removes a pipe left behind; 0 when removed or gone already, else the error number.
    static int Rimuovi(const QString& percorso);

    // A copy of an end that another owner keeps (close-on-exec), in blocking mode; -1 with errno set.
    static int Prendi(qintptr presa);
    // Switches an end to blocking mode (what accepted ends arrive as may differ by platform).
    static void Bloccante(int presa);
    // The user at the other end of a connected end, or none when the system does not say (errno tells why).
    static std::optional<FIdUtente> UtentePari(int presa);
    // The process at the other end when it connected, or none when the system does not say.
    static std::optional<std::int64_t> ProcessoPari(int presa);

    // Up to numero bytes, retried when interrupted: the count, 0 at the end, -1 with errno set.
    static qsizetype Leggi(int presa, char* dati, qsizetype numero);
    // The whole buffer to an end (never raising SIGPIPE) or to any other descriptor, such as standard
    // output; false with errno set on failure.
    static bool ScriviTutto(int presa, const char* dati, qsizetype numero);
    // Ends both directions: a read blocked on it returns, the other end sees the end.
    static void Interrompi(int presa);
    // True when the other end of a connection that has sent nothing yet hangs up within millisecondi.
    static bool Riattaccata(int presa, int millisecondi);
    static void Chiudi(int presa);
};

} // namespace FONDA
