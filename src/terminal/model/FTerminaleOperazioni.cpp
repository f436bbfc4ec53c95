// Grid primitives: cursor moves, scrolling, the scrollback, erasing and inserting, resets.
#include "terminal/model/FTerminale.h"

#include <algorithm>
#include <utility>

namespace FONDA::RENDER {

namespace {
// Blank rows kept for reuse; trimming the scrollback hands back 257 at a time.
constexpr std::size_t MassimoRiserva = 512;
} // namespace

FTerminaleRigaPtr FTerminale::RigaNuova(int colonne, const FTerminaleStile& stile)
{
    if (!riserva_.empty()) {
        FTerminaleRigaPtr riga = std::move(riserva_.back());
        riserva_.pop_back();
        riga->Reimposta(colonne, stile);
        if (riserva_.size() >= 8)
            riserva_[riserva_.size() - 8]->Avvicina();
        if (riserva_.size() >= 2)
            riserva_[riserva_.size() - 2]->Prepara(); // warm by the time it is written
        return riga;
    }
    return std::make_shared<FTerminaleRiga>(colonne, stile);
}

// A row that is null, shared or over the limit is just released as the parameter goes out of
// scope. Callers must move their pointer in: a copy kept on their side makes the count 2 and the
// row is not pooled.
void FTerminale::Ricicla(FTerminaleRigaPtr riga)
{
    // A row someone else still holds is theirs to keep.
    if (riga && riga.use_count() == 1 && riserva_.size() < MassimoRiserva)
        riserva_.push_back(std::move(riga));
}

std::vector<FTerminaleRigaPtr> FTerminale::NuovoSchermo(int colonne, int righe)
{
    std::vector<FTerminaleRigaPtr> schermo;
    schermo.reserve(static_cast<std::size_t>(righe));
    for (int i = 0; i < righe; ++i)
        schermo.push_back(RigaNuova(colonne, FTerminaleStile{}));
    return schermo;
}

std::vector<std::uint8_t> FTerminale::NuoveTabulazioni(int colonne)
{
    std::vector<std::uint8_t> t(static_cast<std::size_t>(colonne), 0);
    // Column 0 is not a stop: 80 columns give 8, 16 and so on up to 72.
    for (int c = 8; c < colonne; c += 8)
        t[c] = 1;
    return t;
}

// The row is absolute even with Origine set: it is clamped to the margins, not offset by them.
// With margins 5 to 10, row 0 lands on 5 and row 7 stays 7, so a caller with a relative row adds
// margineAlto_ first.
void FTerminale::Vai(int riga, int colonna)
{
    if (Origine)
        CursoreRiga = std::clamp(riga, margineAlto_, margineBasso_);
    else
        CursoreRiga = std::clamp(riga, 0, righe_ - 1);
    CursoreColonna = std::clamp(colonna, 0, colonne_ - 1);
    aCapoSospeso_ = false;
}

// A wide character is never left with one half: when one half is about to be overwritten,
// moved or erased, both halves become blank, keeping their styles. (Blanking the cell itself
// too matters for the callers that shift cells: a half moved away would stand alone.)
void FTerminale::Libera(FTerminaleRiga& riga, int colonna)
{
    if (colonna < 0 || colonna >= colonne_)
        return;
    // Width 0 marks the right half, whose partner is on the left; width 2 marks the left half.
    // Cells of width 1 are left alone.
    const int w = riga.Larghezza(colonna);
    if (w == 0) {
        if (colonna > 0)
            riga.Sbianca(colonna - 1);
        riga.Sbianca(colonna);
    } else if (w == 2) {
        riga.Sbianca(colonna);
        if (colonna + 1 < colonne_)
            riga.Sbianca(colonna + 1);
    }
}

// Opens a gap of k blanks at colonna and loses what passes the right edge. With 10 columns,
// colonna 3 and n 2, cells 3 to 7 move to 5 to 9 and 3 and 4 go blank. It does not split a wide
// character lying across colonna; that takes a call to Libera beforehand.
void FTerminale::SpostaADestra(FTerminaleRiga& riga, int colonna, int n)
{
    const int k = std::min(n, colonne_ - colonna);
    if (k <= 0 || colonna < 0)
        return;
    FTerminaleCella* celle = riga.Celle(colonne_);
    // Source and destination overlap with the destination further right, so the copy has to run
    // from the end.
    std::move_backward(celle + colonna, celle + colonne_ - k, celle + colonne_);
    FTerminaleCella::Riempi(celle + colonna, static_cast<std::size_t>(k), FTerminaleCella::Vuota(Vuoto()));
    // A left half that landed in the last column has lost its right half over the edge.
    if (celle[colonne_ - 1].Larghezza() == 2)
        celle[colonne_ - 1] = FTerminaleCella::Vuota(Vuoto());
}

// Only the bottom margin scrolls. With margins 0 to 19 on 24 rows, row 19 scrolls, while a cursor
// below the margin moves down and stops at row 23.
void FTerminale::Indice()
{
    if (CursoreRiga == margineBasso_)
        ScorriSu(1);
    else if (CursoreRiga < righe_ - 1)
        ++CursoreRiga;
}

void FTerminale::IndiceInverso()
{
    if (CursoreRiga == margineAlto_)
        ScorriGiu(1);
    else if (CursoreRiga > 0)
        --CursoreRiga;
}

void FTerminale::ScorriSu(int n)
{
    const bool alloStorico = !inAlternativo_ && margineAlto_ == 0;
    const int k = std::min(n, margineBasso_ - margineAlto_ + 1);
    FTerminaleSchermo& schermo = SchermoInUso();
    for (int i = 0; i < k; ++i) {
        FTerminaleRigaPtr nuova = RigaNuova(colonne_, Vuoto());
        FTerminaleRiga* const erede = nuova.get();
        FTerminaleRigaPtr uscita = schermo.SuDiUna(margineAlto_, margineBasso_, std::move(nuova));
        if (alloStorico)
            AlloStorico(std::move(uscita), erede);
        else
            Ricicla(std::move(uscita));
    }
    if (ultimaCella_.Riga >= 0 && k > 0)
        ultimaCella_.Riga -= k;
}

// Rows pushed out at the bottom margin are recycled, not kept in the scrollback. The remembered
// cell is dropped here instead of shifted.
void FTerminale::ScorriGiu(int n)
{
    const int k = std::min(n, margineBasso_ - margineAlto_ + 1);
    FTerminaleSchermo& schermo = SchermoInUso();
    for (int i = 0; i < k; ++i)
        Ricicla(schermo.GiuDiUna(margineAlto_, margineBasso_, RigaNuova(colonne_, Vuoto())));
    ultimaCella_.Riga = -1;
}

void FTerminale::AlloStorico(FTerminaleRigaPtr riga, FTerminaleRiga* erede)
{
    if (massimo_ == 0) {
        Ricicla(std::move(riga));
        return;
    }
    riga->Comprimi(erede);
    storico_.push_back(std::move(riga));
    // Trimmed once every 257 rows instead of on every line.
    if (storico_.size() > static_cast<std::size_t>(massimo_) + 256) {
        const std::size_t togli = storico_.size() - static_cast<std::size_t>(massimo_);
        for (std::size_t i = 0; i < togli; ++i)
            Ricicla(std::move(storico_[i]));
        storico_.erase(storico_.begin(), storico_.begin() + static_cast<std::ptrdiff_t>(togli));
    }
}

void FTerminale::InserisciRighe(int n)
{
    if (CursoreRiga < margineAlto_ || CursoreRiga > margineBasso_)
        return;
    // No more rows than lie between cursor and bottom margin: cursor on 20, margin on 23 and n 10
    // give 4.
    const int k = std::min(margineBasso_ - CursoreRiga + 1, n);
    FTerminaleSchermo& schermo = SchermoInUso();
    for (int i = 0; i < k; ++i)
        Ricicla(schermo.GiuDiUna(CursoreRiga, margineBasso_, RigaNuova(colonne_, Vuoto())));
    CursoreColonna = 0;
    aCapoSospeso_ = false;
}

// Scrolls the part from the cursor row to the bottom margin. The rows removed go to Ricicla even
// on the main screen with the cursor on row 0, so deleted lines do not enter the scrollback.
void FTerminale::TogliRighe(int n)
{
    if (CursoreRiga < margineAlto_ || CursoreRiga > margineBasso_)
        return;
    const int k = std::min(margineBasso_ - CursoreRiga + 1, n);
    FTerminaleSchermo& schermo = SchermoInUso();
    for (int i = 0; i < k; ++i)
        Ricicla(schermo.SuDiUna(CursoreRiga, margineBasso_, RigaNuova(colonne_, Vuoto())));
    CursoreColonna = 0;
    aCapoSospeso_ = false;
}

void FTerminale::TogliCelle(int n)
{
    FTerminaleRiga& riga = RigaCursore();
    // Both edges of the removed span are freed before anything moves: the cursor cell and the
    // first cell that survives. With 10 columns, cursor 3 and n 2, these are 3 and 5; then 5 to 9
    // move to 3 to 7, and 8 and 9 go blank.
    Libera(riga, CursoreColonna);
    const int k = std::min(colonne_ - CursoreColonna, n);
    Libera(riga, std::min(CursoreColonna + k, colonne_ - 1));
    // Fetched after Libera, which can make the row grow and move its storage.
    FTerminaleCella* celle = riga.Celle(colonne_);
    std::move(celle + CursoreColonna + k, celle + colonne_, celle + CursoreColonna);
    riga.Vuota(colonne_ - k, colonne_, Vuoto());
    aCapoSospeso_ = false;
}

void FTerminale::SvuotaCelle(int n)
{
    FTerminaleRiga& riga = RigaCursore();
    Libera(riga, CursoreColonna);
    // The sum is done in long long so that a huge n cannot overflow, and n below 1 counts as 1.
    // Cursor 78 and n 5 on 80 columns end at 80.
    const int fine = static_cast<int>(std::min<long long>(static_cast<long long>(CursoreColonna) + std::max(n, 1), colonne_));
    // If the last cell erased is a left half, its right half lies just outside the span and must
    // go too.
    Libera(riga, fine - 1);
    riga.Vuota(CursoreColonna, fine, Vuoto());
    aCapoSospeso_ = false;
}

void FTerminale::CancellaRiga(int modo)
{
    FTerminaleRiga& riga = RigaCursore();
    switch (modo) {
    case 0:
        Libera(riga, CursoreColonna);
        riga.Vuota(CursoreColonna, colonne_, Vuoto());
        // Continua is cleared only where the end of the row is erased; mode 1 keeps the end and
        // the flag.
        riga.Continua = false;
        break;
    case 1:
        Libera(riga, CursoreColonna);
        riga.Vuota(0, CursoreColonna + 1, Vuoto());
        break;
    case 2:
        riga.Vuota(0, colonne_, Vuoto());
        riga.Continua = false;
        break;
    default: break;
    }
}

// Whole rows are swapped for fresh ones, so a row still held elsewhere keeps its content; only the
// cursor row is edited in place. The cursor does not move in any mode.
void FTerminale::CancellaSchermo(int modo)
{
    FTerminaleSchermo& schermo = SchermoInUso();
    switch (modo) {
    case 0:
        CancellaRiga(0);
        for (int r = CursoreRiga + 1; r < righe_; ++r)
            Ricicla(schermo.Sostituisci(r, RigaNuova(colonne_, Vuoto())));
        break;
    case 1:
        CancellaRiga(1);
        for (int r = 0; r < CursoreRiga; ++r)
            Ricicla(schermo.Sostituisci(r, RigaNuova(colonne_, Vuoto())));
        break;
    case 2: PulisciSchermo(schermo); break;
    case 3:
        // Mode 3 empties the scrollback and leaves the screen as it is. Rows beyond the limit of
        // riserva_ are freed.
        while (!storico_.empty()) {
            Ricicla(std::move(storico_.back()));
            storico_.pop_back();
        }
        break;
    default: break;
    }
}

void FTerminale::PulisciSchermo(FTerminaleSchermo& schermo)
{
    for (int r = 0; r < schermo.Righe(); ++r)
        Ricicla(schermo.Sostituisci(r, RigaNuova(colonne_, Vuoto())));
}

// Leaving does not clear the alternate screen, and asking for it again while in it clears it if
// pulisci is set. The cursor is neither saved nor restored here.
void FTerminale::Alternativo(bool usa, bool pulisci)
{
    if (usa != inAlternativo_) {
        inAlternativo_ = usa;
        if (usa && pulisci)
            PulisciSchermo(alternativo_);
        ultimaCella_.Riga = -1;
    } else if (usa && pulisci) {
        PulisciSchermo(alternativo_);
    }
}

void FTerminale::SalvaCursore()
{
    // One slot per screen, picked by the screen in use: saving before or after Alternativo fills a
    // different slot.
    FCursoreSalvato& s = salvati_[inAlternativo_ ? 1 : 0];
    s.Salvato = true;
    s.Riga = CursoreRiga;
    s.Colonna = CursoreColonna;
    s.ACapoSospeso = aCapoSospeso_;
    s.Origine = Origine;
    s.Stile = Stile;
    s.G0 = insiemi_[0];
    s.G1 = insiemi_[1];
    s.InsiemeAttivo = insiemeAttivo_;
}

void FTerminale::RipristinaCursore()
{
    const FCursoreSalvato& s = salvati_[inAlternativo_ ? 1 : 0];
    if (!s.Salvato) {
        CursoreRiga = 0;
        CursoreColonna = 0;
        aCapoSospeso_ = false;
        Origine = false;
        Stile = FTerminaleStile{};
        return;
    }
    // The screen may have shrunk since the save. Vai would not do here: it clamps to the current
    // margins and clears aCapoSospeso_, which is restored below.
    CursoreRiga = std::min(s.Riga, righe_ - 1);
    CursoreColonna = std::min(s.Colonna, colonne_ - 1);
    aCapoSospeso_ = s.ACapoSospeso;
    Origine = s.Origine;
    Stile = s.Stile;
    insiemi_[0] = s.G0;
    insiemi_[1] = s.G1;
    insiemeAttivo_ = s.InsiemeAttivo;
}

void FTerminale::Tabula(int n)
{
    for (int i = 0; i < n && CursoreColonna < colonne_ - 1; ++i) {
        // Steps off the current stop first, so column 8 goes on to 16. With no stop ahead the
        // cursor ends in the last column: 75 goes to 79 on 80 columns.
        ++CursoreColonna;
        while (CursoreColonna < colonne_ - 1 && !tabulazioni_[CursoreColonna])
            ++CursoreColonna;
    }
    aCapoSospeso_ = false;
}

void FTerminale::TabulaIndietro(int n)
{
    for (int i = 0; i < n && CursoreColonna > 0; ++i) {
        // Column 10 goes back to 8, and column 8 to 0, which ends the search without being a stop.
        --CursoreColonna;
        while (CursoreColonna > 0 && !tabulazioni_[CursoreColonna])
            --CursoreColonna;
    }
    aCapoSospeso_ = false;
}

// Resets modes, style and margins but leaves the text, the cursor position, the tab stops and the
// saved cursors. The relaxed stores order nothing between flags: a reader on another thread cannot
// infer one from another.
void FTerminale::ResetMorbido()
{
    Stile = FTerminaleStile{};
    margineAlto_ = 0;
    margineBasso_ = righe_ - 1;
    Origine = false;
    Inserimento = false;
    NuovaRiga.store(false, std::memory_order_relaxed);
    ACapoAutomatico = true;
    insiemi_[0] = insiemi_[1] = 'B';
    insiemeAttivo_ = 0;
    aCapoSospeso_ = false;
    CursoreVisibile = true;
    TastiApplicazione.store(false, std::memory_order_relaxed);
    IncollaDelimitato.store(false, std::memory_order_relaxed);
    Sincronizzato.store(false, std::memory_order_relaxed);
    ultimaCella_.Riga = -1;
}

void FTerminale::ReimpostaModi()
{
    std::lock_guard lock(Blocco);
    analizzatore_.Ricomincia();
    if (inAlternativo_) {
        Alternativo(false, false);
        if (salvati_[0].Salvato)
            RipristinaCursore();
    }
    ResetMorbido();
    TastierinoApplicazione = false;
    FormaCursore = 0;
    ModoMouse.store(0, std::memory_order_relaxed);
    MouseSgr.store(false, std::memory_order_relaxed);
    SegnalaFuoco.store(false, std::memory_order_relaxed);
    Modifiche.fetch_add(1, std::memory_order_release);
    Cambiato(*this); // under Blocco here, unlike after Ricevi
}

// Replaces both screens, then adds to ResetMorbido what that leaves alone. The scrollback stays;
// CancellaSchermo(3) empties it.
void FTerminale::ResetTotale()
{
    principale_.Imposta(NuovoSchermo(colonne_, righe_));
    alternativo_.Imposta(NuovoSchermo(colonne_, righe_));
    inAlternativo_ = false;
    tabulazioni_ = NuoveTabulazioni(colonne_);
    salvati_[0] = FCursoreSalvato{};
    salvati_[1] = FCursoreSalvato{};
    ResetMorbido();
    CursoreRiga = 0;
    CursoreColonna = 0;
    Titolo.clear();
    TastierinoApplicazione = false;
    ModoMouse.store(0, std::memory_order_relaxed);
    MouseSgr.store(false, std::memory_order_relaxed);
    SegnalaFuoco.store(false, std::memory_order_relaxed);
    SchermoInverso = false;
    FormaCursore = 0;
}

void FTerminale::Allinea()
{
    FTerminaleSchermo& schermo = SchermoInUso();
    const FStileImpacchettato diSerie = FStileImpacchettato::Da(FTerminaleStile{});
    for (int r = 0; r < righe_; ++r) {
        // Filled before it goes on screen, and in the default style whatever Stile holds.
        FTerminaleRigaPtr riga = RigaNuova(colonne_, FTerminaleStile{});
        FTerminaleCella* celle = riga->Celle(colonne_);
        FTerminaleCella::Riempi(celle, static_cast<std::size_t>(colonne_), FTerminaleCella::Crea('E', 1, diSerie));
        Ricicla(schermo.Sostituisci(r, std::move(riga)));
    }
    margineAlto_ = 0;
    margineBasso_ = righe_ - 1;
    CursoreRiga = 0;
    CursoreColonna = 0;
    aCapoSospeso_ = false;
}

void FTerminale::Margini(const FTerminaleParametri& p)
{
    const int t = p.P(0, 1);
    const int b = p.P(1, righe_);
    // Parameters count from 1 and rows from 0: 5 and 10 give 4 to 9. An explicit 0 gets past the
    // default of P, so a bottom below 2 means the last row and a top of 0 is raised to row 0.
    const int basso = b < 2 ? righe_ - 1 : std::min(b - 1, righe_ - 1);
    const int alto = std::max(t - 1, 0);
    // A region needs two rows at least; otherwise margins and cursor both stay put.
    if (alto >= basso)
        return;
    margineAlto_ = alto;
    margineBasso_ = basso;
    Vai(Origine ? alto : 0, 0);
}

} // namespace FONDA::RENDER
