#pragma once

#include "fonda/os/FIdentita.h"

#include <QString>

namespace FONDA {

// The one check and making of a folder that only its user may enter: the pipe's folder and the folders of
// downloaded installers. Each caller words the outcome for its own users.
class FCartellaUtente {
public:
    FCartellaUtente() = delete;

    enum class Stato {
        Privata,      // a real folder of the user, closed to group and others
        Manca,        // nothing there
        Illeggibile,  // the system would not say (errore tells why)
        Collegamento, // a symbolic link (never followed)
        NonCartella,  // something other than a folder
        AltroUtente,  // a folder of someone else
        Aperta,       // the user's folder, but open to group or others
    };
    struct Esame {
        Stato stato = Stato::Illeggibile;
        int errore = 0;              // the system's error number when Manca or Illeggibile
        FIdUtente proprietario = 0;  // when there is something
        unsigned permessi = 0;       // the permission bits (07777) when there is something
    };

    // What is at cartella itself, checked against utente.
    static Esame Esamina(const QString& cartella, FIdUtente utente);
    // Makes the folder with access for its user only; 0 when made or already there, else the error number.
    static int Crea(const QString& cartella);
    // Narrows the folder's access to its user only; 0 or the error number.
    static int Restringi(const QString& cartella);
};

} // namespace FONDA
