#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace FONDA::RENDER {

// A list of callbacks. Raising takes a snapshot of the list, so a handler may subscribe or
// unsubscribe (on any thread) while the event is being raised; raising allocates nothing.
template <typename... Argomenti>
class FTerminaleEvento {
public:
    using Gestore = std::function<void(Argomenti...)>;

    // Returns a number for Togli.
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
        std::shared_ptr<const Lista> lista;
        {
            std::lock_guard lock(mutex_);
            lista = lista_;
        }
        if (!lista)
            return;
        for (const auto& voce : *lista)
            voce.second(valori...);
    }

private:
    using Lista = std::vector<std::pair<int, Gestore>>;
    mutable std::mutex mutex_;
    std::shared_ptr<const Lista> lista_;
    int ultimo_ = 0;
};

} // namespace FONDA::RENDER
