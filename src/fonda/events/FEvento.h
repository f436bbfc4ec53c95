#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace FONDA {

// A list of subscribers. Raising works on a snapshot, so a handler may subscribe or unsubscribe on any
// thread meanwhile, and raising allocates nothing; a handler that throws is skipped and the others still run.
template <typename... Argomenti>
class FEvento {
public:
    using Gestore = std::function<void(Argomenti...)>;

    // Returns the number Togli takes.
    int Aggiungi(Gestore gestore)
    {
        std::lock_guard lock(mutex_);
        auto nuova = std::make_shared<Lista>(lista_ ? *lista_ : Lista{});
        nuova->emplace_back(++ultimo_, std::move(gestore));
        lista_ = std::move(nuova);
        return ultimo_;
    }

    void Togli(int numero)
    {
        std::lock_guard lock(mutex_);
        if (!lista_)
            return;
        auto nuova = std::make_shared<Lista>();
        for (const auto& voce : *lista_)
            if (voce.first != numero)
                nuova->push_back(voce);
        lista_ = std::move(nuova);
    }

    bool Vuoto() const
    {
        std::lock_guard lock(mutex_);
        return !lista_ || lista_->empty();
    }

    template <typename... Valori>
    void operator()(Valori&&... valori) const
    {
        Alza(std::forward<Valori>(valori)...);
    }

    template <typename... Valori>
    void Alza(Valori&&... valori) const
    {
        static const std::atomic<bool> mai{false};
        AlzaFinche(mai, std::forward<Valori>(valori)...);
    }

    // As Alza, but the subscribers not yet called are skipped once fermo is set (by one of them, say).
    // After the snapshot is taken the list itself is not touched, so a subscriber may even end its owner.
    template <typename... Valori>
    void AlzaFinche(const std::atomic<bool>& fermo, Valori&&... valori) const
    {
        std::shared_ptr<const Lista> lista;
        {
            std::lock_guard lock(mutex_);
            lista = lista_;
        }
        if (!lista)
            return;
        for (const auto& voce : *lista) {
            if (fermo.load())
                return;
            try {
                voce.second(valori...);
            } catch (...) {
                // A subscriber's failure is its own business.
            }
        }
    }

private:
    using Lista = std::vector<std::pair<int, Gestore>>;
    mutable std::mutex mutex_;
    std::shared_ptr<const Lista> lista_;
    int ultimo_ = 0;
};

} // namespace FONDA
