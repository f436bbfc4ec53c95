#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace FONDA {

// One connected client of the MCP server: its requests in flight, each with the stop source that
// "notifications/cancelled" triggers, and the way back to it for replies and notifications. While a request
// that carries a progress token runs, the client hears "notifications/progress" every Passo.
//
// Threads: every operation may be called from any thread. Invia is serialised, so lines never mix.
class FCanaleMcp {
public:
    using Invio = std::function<void(const QString& line)>;

    static constexpr std::chrono::milliseconds PassoProgresso{1000};

    explicit FCanaleMcp(Invio invio, std::chrono::milliseconds passo = PassoProgresso);
    ~FCanaleMcp();
    FCanaleMcp(const FCanaleMcp&) = delete;
    FCanaleMcp& operator=(const FCanaleMcp&) = delete;

    // One line to the client.
    void Invia(const QString& line);

    // A request from its arrival to its reply.
    struct Richiesta {
        QString id;                    // JSON text
        std::optional<QString> token;  // progress token as JSON text
        std::stop_source fermata;
        std::chrono::steady_clock::time_point inizio = std::chrono::steady_clock::now();
        long long progresso = -1; // the last count sent: each one is higher (under the channel's lock)
    };
    // Registers the request under its id (a later one with the same id takes its place).
    std::shared_ptr<Richiesta> Registra(const QString& idJson, std::optional<QString> token);
    void Rilascia(const std::shared_ptr<Richiesta>& richiesta);
    // Stops the request with that id; false when none is in flight.
    bool Annulla(const QString& idJson);
    // The client is gone: every request in flight stops.
    void AnnullaTutte();
    int InCorso() const;

private:
    void Progressi(std::stop_token fine);

    Invio invio_;
    std::chrono::milliseconds passo_;
    std::mutex invioLock_;
    mutable std::mutex lock_;
    std::condition_variable_any cambiato_;
    std::map<QString, std::shared_ptr<Richiesta>> inCorso_;
    std::jthread progressi_; // started with the first request that asks for progress
};

} // namespace FONDA
