#pragma once

#include <QByteArray>
#include <QString>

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
