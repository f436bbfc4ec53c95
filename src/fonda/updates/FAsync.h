#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace FONDA {

// Runs the blocking work of the update system on a pool of its own, so that long downloads never hold the
// threads of the global pool. A failure of the work is kept in the future and thrown again by result() or
// waitForFinished(), with its own type.
class FAsync {
public:
    FAsync() = delete;

    template <class Lavoro>
    static QFuture<std::invoke_result_t<Lavoro&>> Avvia(Lavoro lavoro)
    {
        using Risultato = std::invoke_result_t<Lavoro&>;
        auto promessa = std::make_shared<QPromise<Risultato>>();
        QFuture<Risultato> futuro = promessa->future();
        promessa->start();
        Lancia([promessa, lavoro = std::move(lavoro)]() mutable {
            try {
                if constexpr (std::is_void_v<Risultato>)
                    lavoro();
                else
                    promessa->addResult(lavoro());
            } catch (...) {
                promessa->setException(std::current_exception());
            }
            promessa->finish();
        });
        return futuro;
    }

private:
    // Runs lavoro on the pool; it must not throw.
    static void Lancia(std::function<void()> lavoro);
    static QThreadPool& Pool();
};

} // namespace FONDA
