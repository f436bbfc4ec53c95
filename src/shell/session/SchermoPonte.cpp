#include "shell/session/SchermoPonte.h"

#include "fonda/tools/FTools.h"
#include "terminal/hex/Esadecimale.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace Nivara {

using FONDA::RENDER::Esadecimale;
using FONDA::RENDER::FTerminale;

namespace {

constexpr QByteArrayView Cancella("\x1b[3J\x1b[2J\x1b[H");

// Cells a row of perRiga bytes needs, one to spare: the time, the delta, the bytes and in hex their ASCII.
int Larghezza(int perRiga, bool esadecimale)
{
    return esadecimale ? 24 + 4 * perRiga : 23 + perRiga;
}

// The size of both columns, read under each model's lock.
struct Misure {
    int Colonne[2] = {0, 0};
    int Righe[2] = {0, 0};
    bool operator==(const Misure&) const = default;
    int Larghezza() const { return std::min(Colonne[0], Colonne[1]); }
};

Misure MisuraColonne(const FTerminale& sinistra, const FTerminale& destra)
{
    Misure m;
    const FTerminale* modelli[2] = {&sinistra, &destra};
    for (int i = 0; i < 2; ++i) {
        std::lock_guard guardia(modelli[i]->Blocco);
        m.Colonne[i] = modelli[i]->Colonne();
        m.Righe[i] = modelli[i]->Righe();
    }
    return m;
}

} // namespace

int SchermoPonte::PerRiga(int colonne, bool esadecimale)
{
    if (esadecimale)
        return colonne >= Larghezza(16, true) ? 16 : 8;
    return Esadecimale::PerRiga(colonne, false);
}

int SchermoPonte::Formatta(QByteArray& testo, const Pezzo& pezzo, int perRiga)
{
    const QByteArrayView colore = pezzo.DaA ? QByteArrayView("\x1b[32m") : QByteArrayView("\x1b[35m");
    const auto numero = pezzo.Dati.size();
    const qsizetype righe = std::max<qsizetype>(1, (numero + perRiga - 1) / perRiga);
    // Room for the whole text at once: a row is at most the 23-cell header, four cells a byte and
    // its colour changes; the text layout takes up to three UTF-8 bytes a byte.
    testo.reserve(testo.size() + 64 + righe * (64 + 4 * qsizetype(perRiga)) + 3 * numero);
    if (pezzo.Esadecimale)
        Esadecimale::RigheUtf8(testo, pezzo.Dati.constData(), numero, {}, colore, pezzo.ConTempo, pezzo.Millisecondi,
                               perRiga, pezzo.Ora);
    else
        Esadecimale::TestoUtf8(testo, pezzo.Dati.constData(), numero, colore, pezzo.ConTempo, pezzo.Millisecondi,
                               perRiga, pezzo.Ora);
    return int(righe);
}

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
        if (trattiene_) {
            Tieni(trattenuti_, righeTrattenute_, std::move(pezzo));
            return;
        }
        Accoda(std::move(pezzo));
    }
    // No wake-up: the display looks at the queue on its own (see Giro). Woken for every chunk, it came
    // to the CPU just as the receiver of the forwarded bytes did, and a lone chunk took longer to go
    // through.
}

void SchermoPonte::Accoda(Pezzo pezzo)
{
    righe_ += pezzo.Righe;
    if (pezzo.DueColonne)
        righeDue_ += pezzo.Righe;
    pezzi_.push_back(std::move(pezzo));
    Sfoltisci();
    Avvia();
}

void SchermoPonte::Trattieni()
{
    std::lock_guard guardia(coda_);
    trattiene_ = true;
}

void SchermoPonte::Rilascia()
{
    std::lock_guard guardia(coda_);
    Libera(false);
}

void SchermoPonte::Libera(bool dueColonne)
{
    trattiene_ = false;
    // Whatever is queued came before the opening: the kept chunks follow it.
    for (Pezzo& pezzo : trattenuti_) {
        pezzo.DueColonne = pezzo.DueColonne || dueColonne;
        Accoda(std::move(pezzo));
    }
    trattenuti_.clear();
    righeTrattenute_ = 0;
}

void SchermoPonte::Avvia()
{
    if (vivo_)
        return;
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

void SchermoPonte::Rifai()
{
    rifare_.store(true);
    std::lock_guard guardia(coda_);
    Avvia();
    arrivato_.notify_all();
}

void SchermoPonte::Chiuso()
{
    std::lock_guard mostra(mostra_);
    chiuso_ = true;
    tenuti_.clear();
    righeTenute_ = 0;
}

void SchermoPonte::Attendi()
{
    std::unique_lock guardia(coda_);
    svuotata_.wait(guardia, [this] { return (pezzi_.empty() && !occupato_) || !vivo_; });
}

void SchermoPonte::Scarta()
{
    tenuti_.clear();
    righeTenute_ = 0;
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
    tenuti_.clear();
    righeTenute_ = 0;
    std::fill(std::begin(fatto_), std::end(fatto_), 0);
    chiuso_ = false;
    // The left column goes back to wrapping long lines (a new right column starts from there too).
    if (!avvolge_[0])
        sinistra_->Ricevi(QByteArrayLiteral("\x1b[?7h"));
    avvolge_[0] = avvolge_[1] = true;
    // The bridge's own columns: what came while they were being set up is theirs, first.
    if (destra_) {
        std::lock_guard guardia(coda_);
        Libera(true);
    }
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
        while (pezzi_.empty() && !fine_ && !rifare_.load()) {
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
        if (fine_) { // the session is going
            coda.unlock();
            mostra.unlock();
            return;
        }
        if (pezzi_.empty()) { // dropped meanwhile, or only a column's size changed
            occupato_ = true;
            coda.unlock();
            if (rifare_.exchange(false) && destra_ && !chiuso_)
                Ridisponi(*destra_, true);
            coda.lock();
            occupato_ = false;
            svuotata_.notify_all();
            coda.unlock();
            mostra.unlock();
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

void SchermoPonte::Scrivi(Pezzo& pezzo)
{
    FTerminale* destra = pezzo.DueColonne ? destra_.get() : nullptr;
    if (!destra) {
        sinistra_->Ricevi(pezzo.Testo.constData() + pezzo.Inizio, pezzo.Testo.size() - pezzo.Inizio);
        Annota(*sinistra_, false);
        return;
    }
    ScriviDue(pezzo, *destra);
}

void SchermoPonte::Vuote(FTerminale& modello, int righe)
{
    const qsizetype vuote = 2 * qsizetype(righe);
    while (vuote_.size() < vuote)
        vuote_ += QByteArrayLiteral("\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    modello.Ricevi(vuote_.constData(), vuote);
}

void SchermoPonte::Avvolgi(FTerminale& modello, int colonne, int perRiga, bool esadecimale)
{
    const bool destra = &modello != sinistra_.get();
    const bool avvolge = colonne >= Larghezza(perRiga, esadecimale);
    if (avvolge_[destra] == avvolge)
        return;
    avvolge_[destra] = avvolge;
    modello.Ricevi(avvolge ? QByteArrayLiteral("\x1b[?7h") : QByteArrayLiteral("\x1b[?7l"));
}

void SchermoPonte::ScriviDue(Pezzo& pezzo, FTerminale& destra)
{
    Ridisponi(destra, rifare_.exchange(false));
    // The size the columns were just measured at (a resize from here on is noted by Rifai).
    const int larghezza = std::min(fatto_[0], fatto_[1]);
    const int perRiga = PerRiga(larghezza, pezzo.Esadecimale);
    if (perRiga != pezzo.PerRiga) {
        QByteArray testo;
        pezzo.Righe = Formatta(testo, pezzo, perRiga);
        pezzo.Testo = testo;
        pezzo.Inizio = 0;
        pezzo.PerRiga = perRiga;
    }
    FTerminale& suo = pezzo.DaA ? *sinistra_ : destra;
    FTerminale& altro = pezzo.DaA ? destra : *sinistra_;
    Avvolgi(*sinistra_, fatto_[0], perRiga, pezzo.Esadecimale);
    Avvolgi(destra, fatto_[1], perRiga, pezzo.Esadecimale);
    suo.Ricevi(pezzo.Testo.constData() + pezzo.Inizio, pezzo.Testo.size() - pezzo.Inizio);
    Vuote(altro, pezzo.Righe);
    Annota(*sinistra_, false);
    Annota(destra, true);

    // Kept for a later size, as long as the columns still hold some of it: the bytes, not the text.
    pezzo.Testo = QByteArray();
    Tieni(tenuti_, righeTenute_, std::move(pezzo));
}

void SchermoPonte::Tieni(std::deque<Pezzo>& pezzi, std::int64_t& righe, Pezzo pezzo) const
{
    righe += pezzo.Righe;
    pezzi.push_back(std::move(pezzo));
    const std::int64_t capienza = std::max(capienza_[0].load(), capienza_[1].load());
    while (pezzi.size() > 1 && righe - pezzi.front().Righe >= capienza) {
        righe -= pezzi.front().Righe;
        pezzi.pop_front();
    }
}

void SchermoPonte::Ridisponi(FTerminale& destra, bool comunque)
{
    const Misure ora = MisuraColonne(*sinistra_, destra);
    const Misure prima{{fatto_[0], fatto_[1]}, {fatto_[2], fatto_[3]}};
    if (ora == prima && !comunque)
        return;
    fatto_[0] = ora.Colonne[0];
    fatto_[1] = ora.Colonne[1];
    fatto_[2] = ora.Righe[0];
    fatto_[3] = ora.Righe[1];
    if (tenuti_.empty() || chiuso_)
        return;

    // Laid out again for the new width, the newest first until the columns are full.
    const std::int64_t capienza = std::max<std::int64_t>(
        1, std::max<std::int64_t>(sinistra_->MassimoStorico() + ora.Righe[0], destra.MassimoStorico() + ora.Righe[1]));
    std::int64_t righe = 0;
    std::size_t primo = tenuti_.size();
    while (primo > 0 && righe < capienza) {
        Pezzo& pezzo = tenuti_[primo - 1];
        const int perRiga = PerRiga(ora.Larghezza(), pezzo.Esadecimale);
        pezzo.Righe = std::max(1, int((pezzo.Dati.size() + perRiga - 1) / perRiga));
        righe += pezzo.Righe;
        --primo;
    }
    tenuti_.erase(tenuti_.begin(), tenuti_.begin() + std::ptrdiff_t(primo));
    righeTenute_ = righe;

    sinistra_->Ricevi(Cancella.data(), Cancella.size());
    destra.Ricevi(Cancella.data(), Cancella.size());
    QByteArray testo;
    for (Pezzo& pezzo : tenuti_) {
        pezzo.PerRiga = PerRiga(ora.Larghezza(), pezzo.Esadecimale);
        testo.clear();
        Formatta(testo, pezzo, pezzo.PerRiga);
        Avvolgi(*sinistra_, ora.Colonne[0], pezzo.PerRiga, pezzo.Esadecimale);
        Avvolgi(destra, ora.Colonne[1], pezzo.PerRiga, pezzo.Esadecimale);
        (pezzo.DaA ? *sinistra_ : destra).Ricevi(testo.constData(), testo.size());
        Vuote(pezzo.DaA ? destra : *sinistra_, pezzo.Righe);
    }
    Annota(*sinistra_, false);
    Annota(destra, true);
}

void SchermoPonte::Annota(FTerminale& modello, bool destra)
{
    std::unique_lock guardia(modello.Blocco, std::try_to_lock);
    if (guardia.owns_lock())
        Misura(modello, destra);
}

} // namespace Nivara
