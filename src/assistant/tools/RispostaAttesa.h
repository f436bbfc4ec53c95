#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace Nivara {

// The answer of an operation that ends after the call that started it (a connection attempt): given once,
// on any thread, and awaited on another.
class RispostaAttesa {
public:
    // The first answer counts; later ones are dropped.
    void Dai(const QString& testo)
    {
        std::lock_guard guardia(blocco_);
        if (testo_)
            return;
        testo_ = testo;
        data_.notify_all();
    }

    // The answer once given, or none when the time ran out first.
    std::optional<QString> Attendi(std::chrono::milliseconds limite)
    {
        std::unique_lock guardia(blocco_);
        data_.wait_for(guardia, limite, [this] { return testo_.has_value(); });
        if (testo_ && forma_)
            return forma_(*testo_);
        return testo_;
    }

    // An operation that answers in texts of its own over another's (a new session over its connect): the
    // answer, given before or after, is read through forma. Runs on the waiting thread: it touches nothing
    // but the text.
    void Riformula(std::function<QString(const QString&)> forma)
    {
        std::lock_guard guardia(blocco_);
        forma_ = std::move(forma);
    }

private:
    std::mutex blocco_;
    std::condition_variable data_;
    std::optional<QString> testo_;
    std::function<QString(const QString&)> forma_;
};

} // namespace Nivara
