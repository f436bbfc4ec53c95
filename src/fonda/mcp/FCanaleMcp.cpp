#include "fonda/mcp/FCanaleMcp.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace FONDA {

FCanaleMcp::FCanaleMcp(Invio invio, std::chrono::milliseconds passo) : invio_(std::move(invio)), passo_(passo) {}

FCanaleMcp::~FCanaleMcp()
{
    if (progressi_.joinable()) {
        progressi_.request_stop();
        progressi_.join();
    }
}

void FCanaleMcp::Invia(const QString& line)
{
    std::lock_guard guard(invioLock_);
    if (invio_)
        invio_(line);
}

std::shared_ptr<FCanaleMcp::Richiesta> FCanaleMcp::Registra(const QString& idJson, std::optional<QString> token)
{
    auto richiesta = std::make_shared<Richiesta>();
    richiesta->id = idJson;
    richiesta->token = std::move(token);
    std::lock_guard guard(lock_);
    inCorso_[idJson] = richiesta;
    if (richiesta->token && !progressi_.joinable())
        progressi_ = std::jthread([this](std::stop_token fine) { Progressi(fine); });
    return richiesta;
}

void FCanaleMcp::Rilascia(const std::shared_ptr<Richiesta>& richiesta)
{
    std::lock_guard guard(lock_);
    const auto it = inCorso_.find(richiesta->id);
    if (it != inCorso_.end() && it->second == richiesta)
        inCorso_.erase(it);
}

bool FCanaleMcp::Annulla(const QString& idJson)
{
    std::shared_ptr<Richiesta> richiesta;
    {
        std::lock_guard guard(lock_);
        const auto it = inCorso_.find(idJson);
        if (it == inCorso_.end())
            return false;
        richiesta = it->second;
    }
    // Outside the lock: the stop callbacks wake waits that may take locks of their own.
    richiesta->fermata.request_stop();
    return true;
}

void FCanaleMcp::AnnullaTutte()
{
    std::vector<std::shared_ptr<Richiesta>> tutte;
    {
        std::lock_guard guard(lock_);
        for (const auto& [id, richiesta] : inCorso_)
            tutte.push_back(richiesta);
    }
    for (const std::shared_ptr<Richiesta>& richiesta : tutte)
        richiesta->fermata.request_stop();
}

int FCanaleMcp::InCorso() const
{
    std::lock_guard guard(lock_);
    return static_cast<int>(inCorso_.size());
}

void FCanaleMcp::Progressi(std::stop_token fine)
{
    std::unique_lock guard(lock_);
    while (!fine.stop_requested()) {
        cambiato_.wait_for(guard, fine, passo_, [] { return false; });
        if (fine.stop_requested())
            break;
        const auto ora = std::chrono::steady_clock::now();
        std::vector<QString> righe;
        for (const auto& [id, richiesta] : inCorso_) {
            if (!richiesta->token || richiesta->fermata.stop_requested())
                continue;
            const long long ms = std::max<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(ora - richiesta->inizio).count(),
                richiesta->progresso + 1);
            richiesta->progresso = ms;
            const QString n = QString::number(ms);
            righe.push_back(QStringLiteral("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\",\"params\":"
                                           "{\"progressToken\":") +
                            *richiesta->token + QStringLiteral(",\"progress\":") + n +
                            QStringLiteral(",\"message\":\"in attesa da ") + n + QStringLiteral(" ms\"}}"));
        }
        guard.unlock();
        for (const QString& riga : righe)
            Invia(riga);
        guard.lock();
    }
}

} // namespace FONDA
