#pragma once

#include <QString>

#include <chrono>

namespace Nivara {

// The platform's credential store through QtKeychain, usable from any thread. Every job runs on one thread
// of its own ("NIVARA chiavi") with its own event loop: QtKeychain queues its jobs in a single executor
// that is not thread-safe and answers on the thread that first used it, so jobs started from several
// threads (or from one that has ended) could wait for ever. The caller blocks until the store answers or
// the limit passes; a late answer is dropped.
class ArchivioChiavi {
public:
    struct Risposta {
        bool Riuscita = false;
        bool Assente = false;   // reading: nothing stored under the key (Riuscita stays false)
        QString Valore;         // reading: the stored text
        QString Errore;         // Italian, empty on success and for Assente
    };

    static inline std::chrono::milliseconds Limite{10000};

    static Risposta Leggi(const QString& servizio, const QString& chiave);
    static Risposta Scrivi(const QString& servizio, const QString& chiave, const QString& valore);
    // Nothing stored counts as done.
    static Risposta Cancella(const QString& servizio, const QString& chiave);
};

} // namespace Nivara
