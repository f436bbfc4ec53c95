#pragma once

#include "terminal/model/FTerminale.h"

#include <QByteArray>
#include <QTime>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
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
// Chunks are laid out for the columns' real width (hex rows of 16 bytes when a column holds them, else 8),
// measured by this thread right before each write: a chunk formatted for another width is formatted again.
// The chunks the columns still hold are kept, and when a column's size changes they are all written
// again for the new size, so rows stay whole and both columns level after a shrink and a grow.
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
        // What the text was made from, to lay it out again for another width.
        QByteArray Dati;
        QTime Ora;
        bool ConTempo = false;
        double Millisecondi = 0.0;
        bool Esadecimale = true;
        int PerRiga = 8;
    };

    // Bytes per row for a column of that many cells: in hex 16 when they fit, else 8.
    static int PerRiga(int colonne, bool esadecimale);
    // Appends the chunk's text, laid out perRiga bytes a row, to testo; gives its line count.
    static int Formatta(QByteArray& testo, const Pezzo& pezzo, int perRiga);

    explicit SchermoPonte(std::shared_ptr<FTerminale> sinistra) : sinistra_(std::move(sinistra)) {}
    SchermoPonte(const SchermoPonte&) = delete;
    SchermoPonte& operator=(const SchermoPonte&) = delete;
    ~SchermoPonte();

    // From a reading thread: queues the chunk and never waits for the display.
    void Metti(Pezzo pezzo);
    // Until every queued chunk is in the columns (or no thread could be started to write them).
    void Attendi();
    // A bridge is opening: from now until its columns are set (ImpostaDestra with a model) chunks are kept
    // aside rather than queued, so the clearing for the new columns does not take them; the new columns
    // then get them first, in arrival order. At most as many as the columns hold.
    void Trattieni();
    // The opening is over: what is still kept aside is queued as it came.
    void Rilascia();

    // Held, no chunk is being written; the two below need it.
    std::mutex& Blocco() { return mostra_; }
    // Drops what is queued and what the columns hold (they are about to be cleared).
    void Scarta();
    // The right column's model, or null; under Blocco.
    void ImpostaDestra(std::shared_ptr<FTerminale> destra);
    // A column's size changed: the columns are written again for it.
    void Rifai();
    // The bridge is over: its columns are left as they are (what the session writes below the traffic stays).
    void Chiuso();

    // The column count of a model, for the chunk being formatted (under the session's ContatoriPonte::Blocco).
    // The model's lock is only tried: while the display is writing into that model, the count it noted right
    // after its previous write serves, so a resize shows from the next chunk or so.
    int Colonne(FTerminale& modello, bool destra);

private:
    // Adds a chunk to a kept list whose rows are counted in righe, dropping the oldest once the rest would
    // fill the taller column on their own (what the columns could no longer show).
    void Tieni(std::deque<Pezzo>& pezzi, std::int64_t& righe, Pezzo pezzo) const;
    // Under the model's lock.
    void Misura(const FTerminale& modello, bool destra);
    // Under coda_: drops the oldest chunks that what follows them would push out of the columns.
    void Sfoltisci();
    // The display thread's loop.
    void Giro();
    // Under mostra_: the text into its column, as many line breaks into the other; the left column alone
    // without a right one.
    void Scrivi(Pezzo& pezzo);
    // After a write: the model's size, for the chunks formatted while the display holds its lock.
    void Annota(FTerminale& modello, bool destra);
    // Under coda_: starts the display thread when none runs.
    void Avvia();
    // Under coda_: into the queue, the oldest dropped that the rest would push out.
    void Accoda(Pezzo pezzo);
    // Under coda_: what was kept aside into the queue, of both columns or as formatted.
    void Libera(bool dueColonne);
    // Under mostra_, both columns shown: the chunk's text and padding, laid out for the columns' size.
    void ScriviDue(Pezzo& pezzo, FTerminale& destra);
    // Under mostra_: when a column's size is not the one the columns were written for, clears both and
    // writes the kept chunks again.
    void Ridisponi(FTerminale& destra, bool comunque);
    // The padding of as many lines into a model.
    void Vuote(FTerminale& modello, int righe);
    // Under mostra_: rows wider than a very narrow column are cut rather than wrapped.
    void Avvolgi(FTerminale& modello, int colonne, int perRiga, bool esadecimale);

    const std::shared_ptr<FTerminale> sinistra_;
    std::shared_ptr<FTerminale> destra_; // the right column's model; under mostra_
    QByteArray vuote_;                   // line breaks for the padding, only grown; display thread only
    // Under mostra_: the chunks the columns hold (their lines), the size they were written for, whether
    // the bridge closed, whether each column wraps long rows.
    std::deque<Pezzo> tenuti_;
    std::int64_t righeTenute_ = 0;
    int fatto_[4] = {0, 0, 0, 0};
    bool chiuso_ = false;
    bool avvolge_[2] = {true, true};
    std::atomic<bool> rifare_{false};

    std::mutex mostra_;
    std::mutex coda_;
    std::condition_variable arrivato_;
    std::condition_variable svuotata_;
    std::deque<Pezzo> pezzi_;
    std::int64_t righe_ = 0;    // lines of the queued chunks
    std::int64_t righeDue_ = 0; // of those of both columns
    bool occupato_ = false;     // a chunk taken from the queue is being written
    bool trattiene_ = false;    // a bridge is opening: chunks go to trattenuti_
    std::deque<Pezzo> trattenuti_;
    std::int64_t righeTrattenute_ = 0;
    bool vivo_ = false;         // filo_ is running Giro
    bool fine_ = false;
    std::thread filo_;

    // Last seen column counts and line capacities of the left (0) and right (1) columns. A capacity not yet
    // measured drops nothing.
    std::atomic<int> colonne_[2] = {0, 0};
    std::atomic<std::int64_t> capienza_[2] = {INT_MAX, 0};
};

} // namespace Nivara
