#include "terminal/model/FTerminale.h"

#include "fonda/text/FTavolozza.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

namespace FONDA::RENDER {

// Sizes are raised to at least 2 columns and 1 row, and a negative history limit becomes 0.
// Margins and tab stops are derived from the corrected members, not from the arguments, so they
// always fit the grid.
FTerminale::FTerminale(int colonne, int righe, int storico)
    : Tavolozza(TavolozzaDiSerie()),
      colonne_(colonne < 3 ? 2 : colonne),
      righe_(righe < 2 ? 1 : righe),
      massimo_(storico < 1 ? 0 : storico),
      margineBasso_(righe_ - 1),
      tabulazioni_(NuoveTabulazioni(colonne_))
{
    principale_.Imposta(NuovoSchermo(colonne_, righe_));
    alternativo_.Imposta(NuovoSchermo(colonne_, righe_));
}

FTerminale::~FTerminale() = default;

void FTerminale::ImpostaMassimoStorico(int righe)
{
    std::lock_guard lock(Blocco);
    massimo_ = righe < 1 ? 0 : righe;
    if (storico_.size() <= static_cast<std::size_t>(massimo_))
        return;
    const std::size_t togli = storico_.size() - static_cast<std::size_t>(massimo_);
    for (std::size_t i = 0; i < togli; ++i)
        Ricicla(std::move(storico_[i]));
    storico_.erase(storico_.begin(), storico_.begin() + static_cast<std::ptrdiff_t>(togli));
    Modifiche.fetch_add(1, std::memory_order_release);
}

namespace {

// A hint to the processor that this thread is spinning on a flag another core will change.
inline void Pausa()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
}

// How long each side spins before it gives way: the other holds the lock for a chunk or a frame's copy,
// tens of microseconds; beyond that it is not running, and spinning would only take its processor.
constexpr auto Giro = std::chrono::microseconds(200);

// FPrecedenza held by this thread: a thread that asked for the lock itself has nobody to wait for.
thread_local int precedenze = 0;

} // namespace

void FTerminale::CediIlPasso() const
{
    // This thread is itself counted in AttesaBlocco while it holds an FPrecedenza, so waiting for
    // zero here would only run into the time limit.
    if (precedenze > 0)
        return;
    // Bounded: the caller may hold Blocco itself (it is recursive), and then the other cannot get in.
    const auto inizio = std::chrono::steady_clock::now();
    const auto limite = inizio + std::chrono::milliseconds(4);
    for (unsigned giri = 0; AttesaBlocco.load(std::memory_order_acquire) > 0; ++giri) {
        // The clock is read only on every 64th round; the rounds between just pause and test the
        // counter again.
        if ((giri & 63u) != 63u) {
            Pausa();
            continue;
        }
        const auto adesso = std::chrono::steady_clock::now();
        if (adesso >= limite)
            return;
        // After the first 200 microseconds each clock check also gives up the processor, until the
        // 4 ms limit ends the wait with or without the other thread served.
        if (adesso - inizio >= Giro)
            std::this_thread::yield();
    }
}

FTerminale::FPrecedenza::FPrecedenza(const FTerminale& t) : t_(t)
{
    // Raised even when the lock is free now: a chunk arriving meanwhile then waits by spinning rather than
    // asleep in the mutex.
    t_.AttesaBlocco.fetch_add(1, std::memory_order_acq_rel);
    // Counted per thread and not per terminal, so Ricevi called by this thread on any terminal
    // skips the wait.
    ++precedenze;
    if (t_.Blocco.try_lock())
        return;
    // The feeding thread lets go at the end of its chunk and then waits for us.
    const auto limite = std::chrono::steady_clock::now() + Giro;
    for (unsigned giri = 1;; ++giri) {
        if (t_.Blocco.try_lock())
            return;
        if ((giri & 63u) == 0 && std::chrono::steady_clock::now() >= limite)
            break;
        Pausa();
    }
    // The holder outlasted the spin, so sleep in the mutex; AttesaBlocco stays raised meanwhile
    // and still holds back the next chunk.
    t_.Blocco.lock();
}

FTerminale::FPrecedenza::~FPrecedenza()
{
    // Unlock comes before the counter drops: a feeding thread that sees zero then finds the mutex
    // already released by this one.
    t_.Blocco.unlock();
    --precedenze;
    t_.AttesaBlocco.fetch_sub(1, std::memory_order_acq_rel);
}

void FTerminale::Ricevi(const char* dati, qsizetype n)
{
    if (AttesaBlocco.load(std::memory_order_acquire) > 0)
        CediIlPasso();
    QList<QByteArray> risposte;
    std::optional<QString> titolo;
    int campanelli = 0;
    {
        std::lock_guard lock(Blocco);
        if (dati && n > 0) {
            analizzatore_.Analizza(reinterpret_cast<const std::uint8_t*>(dati), static_cast<std::size_t>(n));
            ricevutiCollegamenti_ += static_cast<std::uint64_t>(n);
        }
        Modifiche.fetch_add(1, std::memory_order_release);
        risposte.swap(risposte_);
        titolo.swap(titoloInAttesa_);
        campanelli = std::exchange(campanelli_, 0);
    }
    for (const QByteArray& r : risposte)
        Risposte(*this, r);
    if (titolo)
        NuovoTitolo(*this, *titolo);
    for (int i = 0; i < campanelli; ++i)
        Campanello(*this);
    Cambiato(*this);
}

void FTerminale::Ricevi(const QString& testo)
{
    // The named copy keeps the bytes alive for the whole call, as only a raw pointer into it is
    // passed on.
    const QByteArray utf8 = testo.toUtf8();
    Ricevi(utf8.constData(), utf8.size());
}

QString FTerminale::TestoRiga(int riga) const
{
    std::lock_guard lock(Blocco);
    if (riga < 0 || riga >= righe_)
        return QString();
    return Schermo().Riga(riga).Testo();
}

int FTerminale::RigheStorico() const
{
    return std::min(static_cast<int>(storico_.size()), massimo_);
}

const FTerminaleRigaPtr& FTerminale::RigaStorico(int i) const
{
    const int visibili = RigheStorico();
    if (i < 0 || i >= visibili)
        throw std::out_of_range("RigaStorico: indice fuori dallo storico");
    // Skips the oldest rows kept beyond the limit: with 1100 rows kept and a limit of 1000, i = 0
    // gives storico_[100] and i = 999 the newest. The result refers into the deque, so Blocco must
    // stay held while it is used.
    return storico_[static_cast<std::size_t>(i) + storico_.size() - static_cast<std::size_t>(visibili)];
}

std::size_t FTerminale::MemoriaStorico() const
{
    // Each row is one allocation shared with its control block (make_shared), plus its cells.
    std::size_t n = storico_.size() * sizeof(FTerminaleRigaPtr);
    for (const FTerminaleRigaPtr& r : storico_)
        n += r->Memoria() + 2 * sizeof(long);
    return n;
}

QString FTerminale::Incoerenza() const
{
    std::lock_guard lock(Blocco);
    if (CursoreRiga < 0 || CursoreRiga >= righe_ || CursoreColonna < 0 || CursoreColonna >= colonne_)
        return QStringLiteral("cursore fuori dalla griglia: %1,%2").arg(CursoreRiga).arg(CursoreColonna);
    // The region needs at least two rows, except on a one-row grid, where both margins are 0.
    if (margineAlto_ < 0 || margineAlto_ > margineBasso_ || margineBasso_ >= righe_ ||
        (righe_ > 1 && margineAlto_ == margineBasso_))
        return QStringLiteral("margini: %1,%2").arg(margineAlto_).arg(margineBasso_);
    if (RigheStorico() > massimo_ || storico_.size() > static_cast<std::size_t>(massimo_) + 256)
        return QStringLiteral("storico di %1 righe").arg(storico_.size());
    if (static_cast<int>(tabulazioni_.size()) != colonne_)
        return QStringLiteral("tabulazioni per %1 colonne").arg(tabulazioni_.size());
    for (const FTerminaleSchermo* schermo : {&principale_, &alternativo_}) {
        // The row count is checked before any row is indexed, and the row's length before its
        // cells.
        if (schermo->Righe() != righe_)
            return QStringLiteral("schermo di %1 righe").arg(schermo->Righe());
        for (int r = 0; r < righe_; ++r) {
            const FTerminaleRiga& riga = schermo->Riga(r);
            if (riga.Lunghezza() != colonne_)
                return QStringLiteral("riga %1 di %2 celle").arg(r).arg(riga.Lunghezza());
            for (int c = 0; c < colonne_; ++c) {
                const int w = riga.Larghezza(c);
                // A wide character is a cell of width 2 followed by one of width 0; the two tests
                // check that pairing from either side, and the column bound is tested first to
                // avoid reading past the row.
                if (w == 2 && (c + 1 >= colonne_ || riga.Larghezza(c + 1) != 0))
                    return QStringLiteral("metà sinistra sola in %1,%2").arg(r).arg(c);
                if (w == 0 && (c == 0 || riga.Larghezza(c - 1) != 2))
                    return QStringLiteral("metà destra sola in %1,%2").arg(r).arg(c);
                if (w == 3)
                    return QStringLiteral("larghezza 3 in %1,%2").arg(r).arg(c);
            }
        }
    }
    return QString();
}

bool FTerminale::Tabulazione(int colonna) const
{
    return colonna >= 0 && colonna < static_cast<int>(tabulazioni_.size()) && tabulazioni_[colonna] != 0;
}

std::uint32_t FTerminale::ColoreDa(std::int32_t codice, bool sfondo) const
{
    // Negative codes mean the default colour, values up to 0xFFFFFF select a palette entry by
    // their low 8 bits, and larger ones carry the colour itself. Rgb sets bit 24 for this, so
    // black, 0x01000000, stays distinct from palette entry 0.
    if (codice < 0)
        return sfondo ? ColoreSfondo : ColoreTesto;
    if (codice > 0xFFFFFF)
        return static_cast<std::uint32_t>(codice) & 0xFFFFFFu;
    return Tavolozza[static_cast<std::size_t>(codice) & 0xFFu];
}

std::array<std::uint32_t, 256> FTerminale::TavolozzaDiSerie()
{
    static constexpr FTavolozza::Base ansi = {0x000000, 0xCD3131, 0x0DBC79, 0xE5E510, 0x2472C8, 0xBC3FBC,
                                              0x11A8CD, 0xE5E5E5, 0x666666, 0xF14C4C, 0x23D18B, 0xF5F543,
                                              0x3B8EEA, 0xD670D6, 0x29B8DB, 0xFFFFFF};
    return FTavolozza::Con(ansi);
}

// --- Resize ---

void FTerminale::Ridimensiona(int colonne, int righe)
{
    std::lock_guard lock(Blocco);
    const int c = colonne < 3 ? 2 : std::min(colonne, MassimoColonne);
    const int r = righe < 2 ? 1 : std::min(righe, MassimoRighe);
    if (c == colonne_ && r == righe_)
        return;
    principale_.Imposta(Rifai(principale_, c, r, !inAlternativo_, true));
    alternativo_.Imposta(Rifai(alternativo_, c, r, inAlternativo_, false));
    colonne_ = c;
    righe_ = r;
    tabulazioni_ = NuoveTabulazioni(c);
    margineAlto_ = 0;
    margineBasso_ = r - 1;
    CursoreRiga = std::clamp(CursoreRiga, 0, r - 1);
    CursoreColonna = std::clamp(CursoreColonna, 0, c - 1);
    aCapoSospeso_ = false;
    ultimaCella_.Riga = -1;
    for (FCursoreSalvato& s : salvati_) {
        s.Riga = std::min(s.Riga, r - 1);
        s.Colonna = std::min(s.Colonna, c - 1);
    }
    Modifiche.fetch_add(1, std::memory_order_release);
}

std::vector<FTerminaleRigaPtr> FTerminale::Rifai(FTerminaleSchermo& schermo, int c, int r, bool attivo,
                                                 bool alloStorico)
{
    std::vector<FTerminaleRigaPtr> righe = schermo.Prendi();
    // Shrinking keeps the cursor row on screen by pushing rows out at the top.
    std::size_t tolte = 0;
    if (attivo) {
        // Going from 24 rows to 10 with the cursor on row 15 pushes out 6 rows and leaves the
        // cursor on row 9; the 8 surplus rows below it are then dropped from the bottom.
        while (righe.size() - tolte > static_cast<std::size_t>(r) && CursoreRiga >= r) {
            if (alloStorico)
                AlloStorico(std::move(righe[tolte]));
            ++tolte;
            --CursoreRiga;
        }
    }
    righe.erase(righe.begin(), righe.begin() + static_cast<std::ptrdiff_t>(tolte));
    while (righe.size() > static_cast<std::size_t>(r)) {
        Ricicla(std::move(righe.back()));
        righe.pop_back();
    }
    // Growing adds blank rows at the bottom; nothing is brought back from the scrollback.
    while (righe.size() < static_cast<std::size_t>(r))
        righe.push_back(RigaNuova(c, FTerminaleStile{}));
    for (FTerminaleRigaPtr& riga : righe)
        riga->Allarga(c); // in place: no reflow, no copy
    return righe;
}

// --- Input encoders: a snapshot of the flags, then the pure encoders ---

FModiIngresso FTerminale::ModiIngresso() const
{
    FModiIngresso m;
    // Each flag is loaded on its own, so a snapshot taken during a mode change can mix old and new
    // values.
    m.TastiApplicazione = TastiApplicazione.load(std::memory_order_relaxed);
    m.NuovaRiga = NuovaRiga.load(std::memory_order_relaxed);
    m.IncollaDelimitato = IncollaDelimitato.load(std::memory_order_relaxed);
    m.ModoMouse = ModoMouse.load(std::memory_order_relaxed);
    m.MouseSgr = MouseSgr.load(std::memory_order_relaxed);
    m.SegnalaFuoco = SegnalaFuoco.load(std::memory_order_relaxed);
    return m;
}

QByteArray FTerminale::Tasto(FTerminaleTasto tasto, bool shift, bool ctrl, bool alt) const
{
    return FTerminaleIngresso::Tasto(ModiIngresso(), tasto, shift, ctrl, alt);
}

QByteArray FTerminale::Testo(const QString& testo, bool ctrl, bool alt)
{
    // Needs no snapshot, as plain text is encoded the same way in every mode.
    return FTerminaleIngresso::Testo(testo, ctrl, alt);
}

QByteArray FTerminale::Incolla(const QString& testo) const
{
    return FTerminaleIngresso::Incolla(ModiIngresso(), testo);
}

QByteArray FTerminale::Mouse(FTerminaleMouse tipo, int pulsante, int riga, int colonna, bool shift, bool ctrl,
                             bool alt) const
{
    return FTerminaleIngresso::Mouse(ModiIngresso(), tipo, pulsante, riga, colonna, shift, ctrl, alt);
}

QByteArray FTerminale::Fuoco(bool attivo) const
{
    return FTerminaleIngresso::Fuoco(ModiIngresso(), attivo);
}

} // namespace FONDA::RENDER
