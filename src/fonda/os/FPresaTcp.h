#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>

namespace FONDA {

class FSveglia;

// The system's side of a TCP connection: a number for the connected socket, read and written by plain
// blocking calls; one thread may end the calls of another with Interrompi.
class FPresaTcp {
public:
    FPresaTcp() = delete;

    // Resolves host and tries each address in turn until one connects (close-on-exec, no Nagle, never raising
    // SIGPIPE) or the deadline passes; the socket, or -1 with errore in words ("nessuna risposta in 10 s"
    // once the deadline is gone, "tentativo annullato" once interruzione is rung). The deadline bounds the
    // name resolution too: a name is resolved on a thread of its own ("NIVARA nomi"), which a hung resolver
    // keeps until the system gives up; it holds nothing of the caller's.
    static int Connetti(const QString& host, int porta, std::chrono::steady_clock::time_point scadenza,
                        QString& errore, const FSveglia* interruzione = nullptr);
    // Tests only: runs on the resolving thread before each name is resolved; one that blocks stands for a
    // resolver that hangs. Empty: none.
    static void ImpostaPrimaDiRisolvere(std::function<void(const QString& host)> prima);
    // Up to numero bytes, retried when interrupted: the count, 0 when the far end has finished, -1 with errno.
    static qsizetype Ricevi(int presa, char* dati, qsizetype numero);
    // Some of the bytes, retried when interrupted: the count, or -1 with errno.
    static qsizetype Invia(int presa, const char* dati, qsizetype numero);
    // As Invia, but never waits: what the socket takes at once, or -1 (errno EAGAIN when it takes nothing now).
    static qsizetype InviaSenzaAttesa(int presa, const char* dati, qsizetype numero);
    // Ends both directions: a blocked Ricevi or Invia on another thread returns.
    static void Interrompi(int presa);
    static void Chiudi(int presa);
    // The system's text for an error number.
    static QString Messaggio(int errore);
};

} // namespace FONDA
