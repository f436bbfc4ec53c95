#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace FONDA {
class FSegnaliArresto;
}

namespace Nivara {

// Turns SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C in the launching terminal)
// into one call on the UI thread, so that the program stops in its normal order:
// settings saved, log complete. A signal handler may only write to a pipe; the
// notifier reads it on the UI thread.
class SegnaliArresto : public QObject {
    Q_OBJECT
public:
    // Catches the signals from now on, before any event loop exists, so that a
    // signal during start-up waits for the loop instead of killing the program.
    static void Prepara();

    // Delivers caught signals (also those that came before) on this thread's event loop.
    explicit SegnaliArresto(std::function<void(int)> arresto, QObject* parent = nullptr);
    ~SegnaliArresto() override;

private:
    std::unique_ptr<FONDA::FSegnaliArresto> segnali_;
};

} // namespace Nivara
