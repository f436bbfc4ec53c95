#pragma once

#include "fonda/updates/FAnnullatoException.h"

#include <atomic>
#include <memory>

namespace FONDA {

// A cancellation signal shared by its copies: the caller keeps one and cancels, the running operation looks at
// another. A default one is never cancelled unless someone calls Annulla.
class FAnnullamento {
public:
    FAnnullamento() : stato_(std::make_shared<std::atomic<bool>>(false)) {}

    void Annulla() const { stato_->store(true); }
    bool Annullato() const { return stato_->load(); }

    // Throws FAnnullatoException once cancelled.
    void Verifica() const
    {
        if (Annullato())
            throw FAnnullatoException();
    }

private:
    std::shared_ptr<std::atomic<bool>> stato_;
};

} // namespace FONDA
