#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Nivara {

// A bounded queue in front of a blocking write, drained by a thread of its own: whoever hands bytes to it
// never waits for the far end. Two kinds of bytes share the one order: what a sender means to go out
// (Metti: taken whole or refused, and the sender is told), and answers a program gives by itself, a
// terminal's reports or a protocol's replies (Rispondi: dropped and counted once the queue holds more than
// the answers' bound, as a far end that does not read has no use for them).
//
// After the first failed write nothing more is written and the failure is told once; a queue stopped with
// Ferma reports nothing, since a local close makes the write fail by design.
class CodaInvio {
public:
    using ScriviFn = std::function<bool(const char* dati, int numero)>;
    // On the queue's thread, at most once: the first write that failed.
    using FallitoFn = std::function<void()>;
    // A write that never waits: the bytes taken (possibly fewer than given), or -1 when none can be taken now
    // (the far end's buffer is full, the writer is busy, or the writer cannot do it at all).
    using SubitoFn = std::function<qsizetype(const char* dati, int numero)>;

    enum class Esito {
        Accodati, // queued whole
        Piena,    // refused: the bytes would take the queue beyond its bound
        Fallita,  // refused: an earlier write failed, nothing goes out any more
        Ferma,    // refused: the queue was stopped
    };

    // The most bytes waiting before a sender's bytes are refused, and before answers are dropped.
    static constexpr qsizetype Limite = 1024 * 1024;
    static constexpr qsizetype LimiteRisposte = 64 * 1024;
    // The most one write takes: consecutive small pieces go out together.
    static constexpr qsizetype Boccone = 64 * 1024;

    // nomeThread: at most 15 characters show. Starts the thread (std::system_error when it cannot).
    CodaInvio(ScriviFn scrivi, FallitoFn fallito, const char* nomeThread, qsizetype limite = Limite,
              qsizetype limiteRisposte = LimiteRisposte);
    // Ferma, then waits for the thread: a write in progress must have been woken (the transport closed).
    ~CodaInvio();
    CodaInvio(const CodaInvio&) = delete;
    CodaInvio& operator=(const CodaInvio&) = delete;

    // Never waits for the far end. inAttesa, when given, gets the bytes waiting at the time of the call.
    // With nothing queued or being written and a writer that never waits (Subito), the bytes go out at
    // once from the caller's thread, as much as the far end takes, the rest queued as usual: a keystroke
    // then costs no hand-over to the queue's thread.
    Esito Metti(const QByteArray& dati, qsizetype* inAttesa = nullptr);
    // Before the first Metti.
    void Subito(SubitoFn subito);
    // False when the answer was dropped.
    bool Rispondi(const QByteArray& dati);
    // Nothing more is written or reported; what waits is dropped. The thread ends once a write in
    // progress returns. Safe from any thread, more than once.
    void Ferma();

    // Bytes queued or being written.
    qsizetype InAttesa() const;
    std::int64_t RisposteScartate() const;
    bool Fallita() const;

    // Waits at most limite for what was queued before the call to have been written (or the queue to have
    // stopped or failed); true when it was. Lets a writer that bypasses the queue keep its order after it.
    bool Attendi(std::chrono::milliseconds limite);

    // What a refused sender is told.
    static QString TestoPiena(qsizetype inAttesa);

private:
    void Svuota();

    const ScriviFn scrivi_;
    const FallitoFn fallito_;
    const qsizetype limite_;
    const qsizetype limiteRisposte_;

    mutable std::mutex blocco_;
    std::condition_variable sveglia_;
    std::condition_variable scritto_;
    // Bytes ever queued and ever done with (written, or given up), for Attendi.
    std::int64_t messi_ = 0;
    std::int64_t finiti_ = 0;
    std::deque<QByteArray> coda_;
    qsizetype inAttesa_ = 0;
    std::int64_t scartate_ = 0;
    SubitoFn subito_;
    bool scrivendo_ = false; // the queue's thread is in a write
    bool ferma_ = false;
    bool fallita_ = false;
    std::thread filo_; // the last member: it starts once everything it uses exists
};

} // namespace Nivara
