#pragma once

#include <cstdint>

namespace FONDA {

// The last words of a program that is failing: a handler for the fatal signals and the few things it may
// still do. Everything here is async-signal-safe unless it says otherwise.
class FSegnaliFatali {
public:
    FSegnaliFatali() = delete;

    // Runs inside the signal handler; nome is the signal's name ("SIGSEGV").
    using Gestore = void (*)(const char* nome);

    // Not async-signal-safe. Installs gestore for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, for one
    // delivery each: once it returns the signal comes again and ends the process as it would have.
    static void Installa(Gestore gestore);

    // The abort the program is about to make is its own: SIGABRT gets its default action back, so that
    // it is not reported a second time.
    static void AbortProprio();

    // Milliseconds since 1970-01-01 UTC.
    static std::int64_t AdessoMs();
    // Sleeps about that long.
    static void Pausa(int millisecondi);
};

} // namespace FONDA
