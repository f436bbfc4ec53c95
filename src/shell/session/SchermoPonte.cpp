#include "shell/session/SchermoPonte.h"

#include "fonda/tools/FTools.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace Nivara {

using FONDA::RENDER::FTerminale;

SchermoPonte::~SchermoPonte()
{
    {
        std::lock_guard guardia(coda_);
        fine_ = true;
    }
    arrivato_.notify_all();
    if (filo_.joinable())
        filo_.join();
}

void SchermoPonte::Metti(Pezzo pezzo)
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

void SchermoPonte::Attendi()
{
    std::unique_lock guardia(coda_);
    svuotata_.wait(guardia, [this] { return (pezzi_.empty() && !occupato_) || !vivo_; });
}

void SchermoPonte::Scarta()
{
    std::lock_guard guardia(coda_);
    pezzi_.clear();
    righe_ = 0;
    righeDue_ = 0;
    svuotata_.notify_all();
}

void SchermoPonte::ImpostaDestra(std::shared_ptr<FTerminale> destra)
{
    destra_ = std::move(destra);
    colonne_[1].store(0); // measured afresh for the next chunk
}

int SchermoPonte::Colonne(FTerminale& modello, bool destra)
{
    std::unique_lock guardia(modello.Blocco, std::try_to_lock);
    if (!guardia.owns_lock() && colonne_[destra].load() <= 0)
        guardia.lock();
    if (guardia.owns_lock())
        Misura(modello, destra);
    return colonne_[destra].load();
}

void SchermoPonte::Misura(const FTerminale& modello, bool destra)
{
    colonne_[destra].store(modello.Colonne());
    capienza_[destra].store(modello.MassimoStorico() + modello.Righe());
}

void SchermoPonte::Sfoltisci()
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

void SchermoPonte::Giro()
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

void SchermoPonte::Scrivi(const Pezzo& pezzo)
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

void SchermoPonte::Annota(FTerminale& modello, bool destra)
{
    std::unique_lock guardia(modello.Blocco, std::try_to_lock);
    if (guardia.owns_lock())
        Misura(modello, destra);
}

} // namespace Nivara
