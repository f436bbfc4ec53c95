#pragma once

// A name resolver that hangs, for the tests of connection attempts: every resolution waits until Libera.

#include "fonda/os/FPresaTcp.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace Nivara::Test {

// Holds every name resolution until Libera (or its end); Fermi counts the resolutions held so far.
class RisolutoreFermo {
public:
    RisolutoreFermo()
    {
        // The resolving thread keeps its own share: it may wake after this object is gone.
        FONDA::FPresaTcp::ImpostaPrimaDiRisolvere([stato = stato_](const QString&) {
            std::unique_lock guardia(stato->blocco);
            ++stato->fermi;
            stato->cambiato.notify_all();
            stato->cambiato.wait(guardia, [&] { return stato->libero; });
        });
    }
    ~RisolutoreFermo()
    {
        Libera();
        FONDA::FPresaTcp::ImpostaPrimaDiRisolvere({});
    }
    RisolutoreFermo(const RisolutoreFermo&) = delete;
    RisolutoreFermo& operator=(const RisolutoreFermo&) = delete;

    void Libera()
    {
        std::lock_guard guardia(stato_->blocco);
        stato_->libero = true;
        stato_->cambiato.notify_all();
    }
    int Fermi() const
    {
        std::lock_guard guardia(stato_->blocco);
        return stato_->fermi;
    }

private:
    struct Stato {
        std::mutex blocco;
        std::condition_variable cambiato;
        bool libero = false;
        int fermi = 0;
    };
    std::shared_ptr<Stato> stato_ = std::make_shared<Stato>();
};

} // namespace Nivara::Test
