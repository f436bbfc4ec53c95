#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace Cantor::Client {
class ClienteCantor;
}

namespace Nivara {

// The background tasks of the voice features: each runs on a thread of its own and is counted, so that the
// end of the program can wait for them. When the application object goes, and again at process exit, the
// clients the tasks use are disposed (their requests end at once) and the running tasks are awaited for a
// bounded time; a task never runs past the statics it uses.
class CompitiVoce {
public:
    // Runs the task; false when it could not start (the process is ending, no thread to be had).
    // A task that throws is logged and dropped.
    static bool Avvia(std::function<void()> compito);

    // A client whose requests are to end when the program ends.
    static void Segui(const std::shared_ptr<Cantor::Client::ClienteCantor>& cliente);

    // Waits until no task is running; true when none is left.
    static bool Attendi(std::chrono::milliseconds limite);

    // Tasks still running.
    static int Attivi();
};

} // namespace Nivara
