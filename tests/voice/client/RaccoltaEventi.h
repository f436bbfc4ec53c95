/*
 * Collects the events a client raises so that tests can count them and wait for them. The
 * constructor subscribes to the client's event and the destructor unsubscribes, so the client must
 * outlive the collector. The handler appends under the mutex and then wakes the waiters, while the
 * readers return copies or counts taken under the same mutex.
 */
#pragma once

#include "voice/client/ClienteCantor.h"

#include <QString>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <vector>

// Lives in the global namespace, beside QString, because GoogleTest finds PrintTo by
// argument-dependent lookup.
inline void PrintTo(const QString& testo, std::ostream* os)
{
    *os << '"' << testo.toStdString() << '"';
}

namespace Nivara::Test {

// Everything a client raises, with the name of the thread it came on.
class RaccoltaEventi {
public:
    explicit RaccoltaEventi(Cantor::Client::ClienteCantor& cliente)
        : cliente_(cliente)
    {
        // The number returned here is what the destructor passes to Togli; the handler captures
        // this, so it must not outlive the object.
        numero_ = cliente.Evento.Aggiungi([this](Cantor::Client::ClienteCantor&, const Cantor::Client::EventoCantor& e) {
            {
                std::lock_guard lock(mutex_);
                // Both vectors grow under one lock, so entry i of one belongs to entry i of the
                // other.
                eventi_.push_back(e);
                fili_.push_back(QThread::currentThread()->objectName());
            }
            cambiato_.notify_all();
        });
    }
    ~RaccoltaEventi() { cliente_.Evento.Togli(numero_); }

    std::vector<Cantor::Client::EventoCantor> Eventi() const
    {
        std::lock_guard lock(mutex_);
        return eventi_;
    }
    std::vector<QString> Fili() const
    {
        std::lock_guard lock(mutex_);
        return fili_;
    }
    int Conta(const QString& tipo) const
    {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& e : eventi_)
            n += e.Tipo == tipo ? 1 : 0;
        return n;
    }
    // Waits until n events of the type have come; false after the time (a hang guard, not a measure).
    bool Aspetta(const QString& tipo, int n, std::chrono::milliseconds tempo = std::chrono::seconds(15)) const
    {
        // The predicate also runs before the first wait, so events that came earlier count.
        std::unique_lock lock(mutex_);
        return cambiato_.wait_for(lock, tempo, [&] {
            int k = 0;
            for (const auto& e : eventi_)
                k += e.Tipo == tipo ? 1 : 0;
            return k >= n;
        });
    }
    bool AspettaTotale(size_t n, std::chrono::milliseconds tempo = std::chrono::seconds(15)) const
    {
        std::unique_lock lock(mutex_);
        return cambiato_.wait_for(lock, tempo, [&] { return eventi_.size() >= n; });
    }

private:
    Cantor::Client::ClienteCantor& cliente_;
    int numero_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable cambiato_;
    std::vector<Cantor::Client::EventoCantor> eventi_;
    std::vector<QString> fili_;
};

} // namespace Nivara::Test
