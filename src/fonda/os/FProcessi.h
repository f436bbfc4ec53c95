#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>

#include <cstdint>
#include <vector>

namespace FONDA {

// Processes of this system: this one's environment, and the children it starts.
class FProcessi {
public:
    FProcessi() = delete;

    // The environment of this process, "name=value" each, in the system's order.
    static std::vector<QByteArray> Ambiente();
    // A regular file with at least one execute bit; false on any access failure.
    static bool Eseguibile(const QString& percorso);

    // Waits for the end of the child pid (retried when interrupted): its exit status 0-255, 128 + the signal
    // that ended it, or -1 when the wait failed.
    static int Attendi(std::int64_t pid);
    // Kills pid at once, every process of its group and every process descended from it (also those
    // reparented away from a dead parent) or of its session.
    static void UccidiAlbero(std::int64_t pid);
    // Whether the process pid runs now (of any user; one that ended and was not reaped yet does not).
    static bool Vivo(std::int64_t pid);
};

} // namespace FONDA

namespace FONDA {

// One child started directly (no shell) with its standard input, output and error on pipes of this process:
// a helper program that speaks through them (a file-transfer protocol). Killed and reaped when released.
class FFiglio {
public:
    FFiglio() = default;
    ~FFiglio();
    FFiglio(const FFiglio&) = delete;
    FFiglio& operator=(const FFiglio&) = delete;

    // Starts percorso with argomenti (each one word, never read by a shell) in cartella, in a process group
    // of its own with the common signals at their defaults. 0 or the error number.
    int Avvia(const QString& percorso, const QStringList& argomenti, const QString& cartella);
    std::int64_t Pid() const { return pid_; }

    // The whole buffer to the child's input, waiting in slices of 100 ms while fermo stays false. False when
    // stopped or when the child no longer reads (never raising SIGPIPE).
    bool Scrivi(const char* dati, qsizetype numero, const std::atomic<bool>& fermo);
    // Waits at most attesaMs for the child's output and error and appends what came. False once both are
    // closed (the child ended).
    bool Leggi(QByteArray& uscita, QByteArray& errori, int attesaMs);
    // The child and everything it started killed at once (it is reaped by Attendi or the destructor).
    void Uccidi();
    // Waits for its end: the exit status, 128 + the signal, or -1. Once only; later calls give the same.
    int Attendi();

private:
    std::int64_t pid_ = -1;
    int esito_ = -1;
    int ingresso_ = -1;
    int uscita_ = -1;
    int errori_ = -1;
};

} // namespace FONDA
