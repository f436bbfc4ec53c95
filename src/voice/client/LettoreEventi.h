#pragma once

#include "voice/client/RigheEventi.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace Cantor::Client {

class AnnullamentoWeb;
class ClienteCantor;
class ClienteWeb;
struct EventoCantor;

// Reads the server's event stream on the thread "Cantor.Client eventi" and raises every event on the
// client. A lost stream is reported once ("scollegato"), however many attempts fail after it; each
// stream that opens raises "collegato". A timer closes a stream silent for longer than the silence limit.
//
// The reader thread keeps the object alive, so Ferma may be called from an event handler.
class LettoreEventi : public std::enable_shared_from_this<LettoreEventi> {
public:
    LettoreEventi(ClienteCantor& cliente, QString percorso);
    ~LettoreEventi();
    LettoreEventi(const LettoreEventi&) = delete;
    LettoreEventi& operator=(const LettoreEventi&) = delete;

    void Avvia();
    // Waits up to 5000 ms for the reader thread, unless called on it.
    void Ferma();
    bool Collegato() const { return collegato_.load(); }

private:
    void Ciclo();
    // One connection; returns why the stream ended.
    QString Leggi();
    void LeggiEventi(const char* dati, std::size_t quanti);
    void ControllaSilenzio();
    void Chiudi();
    void Timer();
    void Alza(const EventoCantor& evento);
    static std::int64_t Adesso();

    ClienteCantor& cliente_;
    const std::shared_ptr<ClienteWeb> web_;
    const QString percorso_;
    const std::chrono::milliseconds pausa_;
    const std::chrono::milliseconds silenzio_;

    std::thread lettore_;
    std::thread timer_;
    std::atomic<bool> fermo_{false};
    std::mutex blocco_;
    std::condition_variable segnale_;
    bool finito_ = false;                       // the reader thread has left Ciclo
    std::shared_ptr<AnnullamentoWeb> risposta_; // the open reply, for Chiudi
    std::atomic<std::int64_t> ultimaRiga_{0};   // monotonic ms
    std::atomic<bool> collegato_{false};
    std::atomic<bool> silenzioso_{false};       // Chiudi came from the silence check
    bool persaSegnalata_ = false;               // reader thread only
    RigheEventi righe_;
};

} // namespace Cantor::Client
