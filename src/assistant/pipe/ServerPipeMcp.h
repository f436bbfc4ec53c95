#pragma once

#include "fonda/os/FIdentita.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

namespace FONDA {
class FServerMcp;
}

namespace Nivara {

// The window's end of the assistant's pipe: one listening thread ("NIVARA MCP") takes the bridges that
// connect, one thread per bridge ("NIVARA MCP cliente") reads its lines. With an MCP server, each request
// runs on a worker of that bridge ("NIVARA MCP chiamata"), so that a call never queues behind a wait of the
// same client; replies go back as whole lines, in the order they are ready. Only clients of the same user are
// served.
//
// Avvia and Ferma are called from one thread (the window's). Ferma also closes the connected bridges, so no
// tool starts after assistant access was switched off; a tool already running finishes, its reply is lost.
// The destructor stops and waits for the client threads: the owner destroys this object only when no tool
// can be waiting for the destroying thread.
class ServerPipeMcp {
public:
    // Line in, reply line out (or none); called on the client threads, several at once.
    using Gestore = std::function<std::optional<QString>(const QString& line)>;
    // The description of the connected client, for the log line of a bridge that leaves.
    using Descrizione = std::function<QString()>;

    // uidClienti: the user whose clients are served; none: the user of this process.
    explicit ServerPipeMcp(FONDA::FServerMcp& server, std::optional<FONDA::FIdUtente> uidClienti = std::nullopt);
    ServerPipeMcp(Gestore gestore, Descrizione descrizione, std::optional<FONDA::FIdUtente> uidClienti = std::nullopt);
    ~ServerPipeMcp();
    ServerPipeMcp(const ServerPipeMcp&) = delete;
    ServerPipeMcp& operator=(const ServerPipeMcp&) = delete;

    // Starts listening on the pipe named by McpPonte::NomePipe (no effect when active). Returns once the
    // pipe is there or has failed ("MCP: pipe non aperta: " + reason in the log, and inactive).
    void Avvia();
    // Stops listening and closes every connected bridge (no effect when not active).
    void Ferma();

    bool Attivo() const { return attivo_.load(std::memory_order_acquire); }
    // The pipe name and socket path of the last Avvia.
    QString NomePipe() const;
    QString Percorso() const;
    // Bridges connected now.
    int Clienti() const;

    // A longer line is answered with the parse error and dropped.
    static constexpr qsizetype LimiteRiga = 8 * 1024 * 1024;
    // Requests of one bridge running at once; one more waits on the reading thread for a free worker.
    static constexpr int LimiteChiamate = 64;

    // Why the last Avvia did not start listening; empty when it did.
    QString Errore() const;

private:
    struct Cliente {
        int fd = -1; // -1 once the client thread has closed it
        std::uint64_t giro = 0; // the run of Avvia it was taken in
        std::unique_ptr<QThread> filo;
    };

    void Ascolta(const QString& percorso, std::function<void(const QString&)> pronto);
    void Accogli(int fd);
    void Servi(Cliente* cliente);
    void ChiudiClienti();
    void Sveglia();
    void Raccogli(bool tutti);
    // Whether lines of a client taken in that run may still be served.
    bool Servibile(std::uint64_t giro) const;

    FONDA::FServerMcp* server_ = nullptr; // requests run concurrently; without it, gestore_ serves line by line
    Gestore gestore_;
    Descrizione descrizione_;
    FONDA::FIdUtente uidClienti_;
    std::atomic<bool> attivo_{false};
    // One more at every Ferma: a client of an earlier run is never served again, even once access is back on.
    std::atomic<std::uint64_t> giro_{0};
    std::unique_ptr<QThread> ascolto_;
    mutable std::mutex statoLock_; // nome_, percorso_
    QString nome_;
    QString percorso_;
    QString errore_;
    mutable std::mutex clientiLock_;
    std::list<Cliente> clienti_;
};

} // namespace Nivara
