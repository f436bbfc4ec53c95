#pragma once

#include <functional>
#include <memory>

namespace FONDA {

// Turns the stop signals (SIGTERM, SIGINT, SIGHUP: a logout, Ctrl+C in the launching terminal) into one call
// on an event loop. A signal handler may only write to a pipe; a notifier reads it on the loop's thread.
class FSegnaliArresto {
public:
    // Catches the signals from now on (once per process), before any event loop exists, so that a signal
    // during start-up waits for the loop instead of ending the program.
    static void Prepara();

    // Delivers the caught signals (also those that came before) on the calling thread's event loop: the
    // number of the latest. While it lives; then the signals have their default actions again.
    explicit FSegnaliArresto(std::function<void(int)> arresto);
    ~FSegnaliArresto();
    FSegnaliArresto(const FSegnaliArresto&) = delete;
    FSegnaliArresto& operator=(const FSegnaliArresto&) = delete;

private:
    struct Dati;
    std::unique_ptr<Dati> d_;
};

} // namespace FONDA
