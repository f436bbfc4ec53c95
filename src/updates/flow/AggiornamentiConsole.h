#pragma once

#include "updates/flow/Aggiornamenti.h"

#include <QByteArray>

#include <cstdio>

namespace Nivara {

// The update check of "--aggiornamenti" (with "--scarica": also the download): runs the check to its end on
// the calling thread, prints its lines and gives the exit status, 1 for Errore and 0 otherwise.
class AggiornamentiConsole {
public:
    AggiornamentiConsole() = delete;

    static int Esegui(bool scarica);
    static int Esegui(const Aggiornamenti& aggiornamenti, bool scarica, std::FILE* uscita = stdout);

    // The lines for a finished check, each ending in "\n", UTF-8.
    static QByteArray Righe(const Aggiornamenti& aggiornamenti, const QUrl& indirizzo,
                            const ControlloAggiornamenti& risultato);
    static int Uscita(const ControlloAggiornamenti& risultato);
};

} // namespace Nivara
