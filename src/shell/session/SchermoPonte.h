#pragma once

#include "fonda/tools/FTools.h"
#include "terminal/model/FTerminale.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace Nivara {

// The columns of a bridge, written on a thread of their own ("NIVARA ponte"): a reading thread forwards
// its chunk, formats it, queues it and goes back to reading, instead of waiting while two 10000-line
// models take in the text and the padding. Chunks are written whole (text into their column, padding
// into the other) in the order they were queued from both sides.
//
// A display that falls behind catches up by skipping: a chunk followed in the queue by at least as many
// lines as a column holds (scrollback and screen, as last measured) would be pushed out of both columns
// by them anyway, so it is dropped unwritten. The columns end as if every chunk had been written, a
// flood costs the display at most one column's worth of lines, and the queue stays that small. The
// capture for the assistant still gets every chunk, on the reading thread.
//
// Locks, always taken in this order: mostra_ (held while a chunk is written, and by whoever changes the
// columns), then the session's ContatoriPonte::Blocco, then coda_ or a model's lock.
class SchermoPonte {
    using FTerminale = FONDA::RENDER::FTerminale;

public:
    struct Pezzo {
        QByteArray Testo;     // direction + formatted text, UTF-8: the capture's bytes
        qsizetype Inizio = 0; // where the formatted text starts
        int Righe = 1;        // lines of the text, and of the padding
        bool DaA = true;
        bool DueColonne = false; // the right column was there when the chunk was formatted
    };

    explicit SchermoPonte(std::shared_ptr<FTerminale> sinistra) : sinistra_(std::move(sinistra)) {}
    SchermoPonte(const SchermoPonte&) = delete;
    SchermoPonte& operator=(const SchermoPonte&) = delete;

    ~SchermoPonte()
    {
        {
            std::lock_guard guardia(coda_);
            fine_ = true;
        }
        arrivato_.notify_all();
        if (filo_.joinable())
            filo_.join();
    }

    // From a reading thread: queues the chunk and never waits for the display.
    void Metti(Pezzo pezzo)
    {
        {
            std::lock_guard guardia(coda_);
            righe_ += pezzo.Righe;
            if (pezzo.DueColonne)
                righeDue_ += pezzo.Righe;
            pezzi_.push_back(std::move(pezzo));
            Sfoltisci();
            if (!vivo_) {
                // A thread that went idle has left its loop for good: it set vivo_ under this lock.
                if (filo_.joinable())
                    filo_.join();
                try {
                    filo_ = std::thread([this] {
                        FONDA::FTools::NomeThread("NIVARA ponte");
                        Giro();
                    });
                    vivo_ = true;
                } catch (const std::system_error&) {
                    // No thread to be had: the chunk waits in the queue and the next one tries again.
                }
            }
        }
        // No wake-up: the display looks at the queue on its own (see Giro). Woken for every chunk, it came
        // to the CPU just as the receiver of the forwarded bytes did, and a lone chunk took longer to go
        // through.
    }

    // Until every queued chunk is in the columns (or no thread could be started to write them).
    void Attendi()
    {
        std::unique_lock guardia(coda_);
        svuotata_.wait(guardia, [this] { return (pezzi_.empty() && !occupato_) || !vivo_; });
    }

    // Held, no chunk is being written; the two below need it.
    std::mutex& Blocco() { return mostra_; }
    // Drops what is queued (the columns are about to be cleared).
    void Scarta()
    {
        std::lock_guard guardia(coda_);
        pezzi_.clear();
        righe_ = 0;
        righeDue_ = 0;
        svuotata_.notify_all();
    }
    // The right column's model, or null; under Blocco.
    void ImpostaDestra(std::shared_ptr<FTerminale> destra)
    {
        destra_ = std::move(destra);
        colonne_[1].store(0); // measured afresh for the next chunk
    }

    // The column count of a model, for the chunk being formatted (under the session's ContatoriPonte::Blocco). The model's lock
    // is only tried: while the display is writing into that model, the count it noted right after its
    // previous write serves, so a resize shows from the next chunk or so.
    int Colonne(FTerminale& modello, bool destra)
    {
        std::unique_lock guardia(modello.Blocco, std::try_to_lock);
        if (!guardia.owns_lock() && colonne_[destra].load() <= 0)
            guardia.lock();
        if (guardia.owns_lock())
            Misura(modello, destra);
        return colonne_[destra].load();
    }

private:
    // Under the model's lock.
    void Misura(const FTerminale& modello, bool destra)
    {
        colonne_[destra].store(modello.Colonne());
        capienza_[destra].store(modello.MassimoStorico() + modello.Righe());
    }

    // Under coda_: drops the oldest chunks that what follows them would push out of the columns.
    void Sfoltisci()
    {
        const std::int64_t capienza = std::max(capienza_[0].load(), capienza_[1].load());
        while (pezzi_.size() > 1) {
            const Pezzo& primo = pezzi_.front();
            // A chunk of both columns is pushed out only by chunks of both columns; one of the left column alone
            // by any chunk, since every chunk adds its lines to the left one.
            const std::int64_t dopo = (primo.DueColonne ? righeDue_ : righe_) - primo.Righe;
            if (dopo < capienza)
                break;
            righe_ -= primo.Righe;
            if (primo.DueColonne)
                righeDue_ -= primo.Righe;
            pezzi_.pop_front();
        }
    }

    void Giro()
    {
        using namespace std::chrono_literals;
        std::unique_lock coda(coda_, std::defer_lock);
        std::unique_lock mostra(mostra_, std::defer_lock);
        for (;;) {
            coda.lock();
            // While traffic flows the queue is looked at every few milliseconds, well within a redraw of the
            // views; after a while without any (or when the session goes) the thread ends, and the next
            // chunk starts another.
            const auto riposo = std::chrono::steady_clock::now() + 2s;
            while (pezzi_.empty() && !fine_) {
                if (std::chrono::steady_clock::now() >= riposo) {
                    vivo_ = false;
                    return;
                }
                arrivato_.wait_for(coda, 4ms);
            }
            if (fine_) {
                vivo_ = false;
                return;
            }
            coda.unlock();
            mostra.lock();
            coda.lock();
            if (pezzi_.empty() || fine_) { // dropped meanwhile, or the session is going
                const bool uscire = fine_;
                coda.unlock();
                mostra.unlock();
                if (uscire)
                    return;
                continue;
            }
            Sfoltisci();
            Pezzo pezzo = std::move(pezzi_.front());
            pezzi_.pop_front();
            righe_ -= pezzo.Righe;
            if (pezzo.DueColonne)
                righeDue_ -= pezzo.Righe;
            occupato_ = true;
            coda.unlock();

            Scrivi(pezzo);

            coda.lock();
            occupato_ = false;
            if (pezzi_.empty())
                svuotata_.notify_all();
            coda.unlock();
            mostra.unlock();
        }
    }

    // Under mostra_: the text into its column, as many line breaks into the other; the left one alone without a right one.
    void Scrivi(const Pezzo& pezzo)
    {
        const char* testo = pezzo.Testo.constData() + pezzo.Inizio;
        const qsizetype lunghezza = pezzo.Testo.size() - pezzo.Inizio;
        FTerminale* destra = pezzo.DueColonne ? destra_.get() : nullptr;
        if (!destra) {
            sinistra_->Ricevi(testo, lunghezza);
            Annota(*sinistra_, false);
            return;
        }
        FTerminale& suo = pezzo.DaA ? *sinistra_ : *destra;
        FTerminale& altro = pezzo.DaA ? *destra : *sinistra_;
        suo.Ricevi(testo, lunghezza);
        const qsizetype vuote = 2 * qsizetype(pezzo.Righe);
        while (vuote_.size() < vuote)
            vuote_ += QByteArrayLiteral("\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
        altro.Ricevi(vuote_.constData(), vuote);
        Annota(*sinistra_, false);
        Annota(*destra, true);
    }

    // After a write: the model's size, for the chunks formatted while the display holds its lock.
    void Annota(FTerminale& modello, bool destra)
    {
        std::unique_lock guardia(modello.Blocco, std::try_to_lock);
        if (guardia.owns_lock())
            Misura(modello, destra);
    }

    const std::shared_ptr<FTerminale> sinistra_;
    std::shared_ptr<FTerminale> destra_; // the right column's model; under mostra_
    QByteArray vuote_;             // line breaks for the padding, only grown; display thread only

    std::mutex mostra_;
    std::mutex coda_;
    std::condition_variable arrivato_;
    std::condition_variable svuotata_;
    std::deque<Pezzo> pezzi_;
    std::int64_t righe_ = 0;    // lines of the queued chunks
    std::int64_t righeDue_ = 0; // of those of both columns
    bool occupato_ = false;     // a chunk taken from the queue is being written
    bool vivo_ = false;         // filo_ is running Giro
    bool fine_ = false;
    std::thread filo_;

    // Last seen column counts and line capacities of the left (0) and right (1) columns. A capacity not yet
    // measured drops nothing.
    std::atomic<int> colonne_[2] = {0, 0};
    std::atomic<std::int64_t> capienza_[2] = {INT_MAX, 0};
};

} // namespace Nivara
