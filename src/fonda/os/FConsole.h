#pragma once

#include <cstddef>

namespace FONDA {

// The process's standard output, as the logs use it.
class FConsole {
public:
    FConsole() = delete;

    // True when standard output is a terminal (colours are only worth sending there).
    static bool UscitaTerminale();

    // Writes all of the bytes to standard output, unbuffered; false when the output failed.
    static bool ScriviUscita(const char* dati, std::ptrdiff_t quanti);
};

} // namespace FONDA
