#pragma once

namespace FONDA {

// What the system knows of the calling thread.
class FThread {
public:
    FThread() = delete;

    // Names the calling thread (at most 15 characters show), as debuggers and top -H list it.
    static void Nome(const char* nome);

    // True on the process's first thread.
    static bool Principale();

    // A write to a pipe or socket whose reader has gone then fails on this thread instead of ending the
    // process (a console closed under a log, say).
    static void SenzaSigpipe();
};

} // namespace FONDA
