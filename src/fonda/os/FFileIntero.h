#pragma once

#include <QByteArray>
#include <QString>

class QFileDevice;

#include <optional>
#include <system_error>

namespace FONDA {

// Files read and written whole. Every failure names its step, the file it worked on and the system's error,
// so that each caller words it as its users know it.
class FFileIntero {
public:
    FFileIntero() = delete;

    enum class Passo { Rimozione, Creazione, Scrittura, Rinomina };
    struct Errore {
        Passo Fallito;
        QString Percorso; // the temporary file, except for Rinomina: the name replaced
        std::error_code Codice;
    };

    struct Opzioni {
        // Permission bits of the new file. None: those of the file it replaces when that is a regular file,
        // else SenzaVecchio.
        std::optional<unsigned> Permessi;
        // None: the system's default for a new file (0666 less the umask).
        std::optional<unsigned> SenzaVecchio = 0600u;
    };

    // Replaces the file in one step: the bytes go to percorso + ".tmp" (a stale one is removed first, as a link
    // only, and the new one is made afresh, so a link planted there is never written through), on the disk,
    // then renamed over percorso, and the folder is flushed (best effort). A crash leaves the old file or
    // the new one; on failure the ".tmp" is gone and percorso is as it was. A link at percorso itself is
    // replaced, not followed.
    static std::optional<Errore> Sostituisci(const QString& percorso, const QByteArray& byte,
                                             const Opzioni& opzioni);
    static std::optional<Errore> Sostituisci(const QString& percorso, const QByteArray& byte)
    {
        return Sostituisci(percorso, byte, Opzioni());
    }

    enum class Modo {
        Sovrascrivi, // creates the file or empties it (through a link, as any write does)
        SoloNuovo,   // fails when anything is at the name, a link included; on failure removes what it made
    };
    // Writes the bytes to percorso with the permission bits and flushes them to the disk.
    static std::optional<Errore> Scrivi(const QString& percorso, const QByteArray& byte, Modo modo,
                                        unsigned permessi);

    // What stands at a path, links followed.
    struct Stato {
        bool Esiste = false;
        bool Regolare = false;
        unsigned Permessi = 0;
        std::error_code Errore; // set when the path may exist but cannot be looked at
    };
    static Stato StatoDi(const QString& percorso);

    // Reads a file whole, never waiting on a pipe or device in its place.
    enum class Esito { Letto, Manca, NonRegolare, Errore };
    struct Lettura {
        Esito Risultato = Esito::Errore;
        QByteArray Byte;
        std::error_code Codice; // with Errore (a folder gives "is a directory")
    };
    static Lettura Leggi(const QString& percorso);

    // Flushes what was written to an open file down to the disk (a file written piece by piece, such as a
    // download, before its name says it is whole); the system's error, or none.
    static std::error_code SuDisco(QFileDevice& file);

    // The system's text for an error, as strerror words it.
    static QString Motivo(const std::error_code& codice);
};

} // namespace FONDA
