#include "terminal/model/FTerminaleRiga.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace FONDA::RENDER {

namespace {

// 128 one-character strings over static storage: copies of them never allocate.
const std::array<QString, 128>& TabellaAscii()
{
    static const char16_t caratteri[128] = {
        0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,
        19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,
        38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,
        57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,
        76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,
        95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113,
        114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};
    static const std::array<QString, 128> tabella = [] {
        std::array<QString, 128> t;
        // fromRawData does not copy, so the strings point into caratteri, which must be static to
        // outlive them.
        for (int i = 0; i < 128; ++i)
            t[i] = QString::fromRawData(reinterpret_cast<const QChar*>(&caratteri[i]), 1);
        return t;
    }();
    return tabella;
}

} // namespace

QString TestoDiCodice(char32_t cp)
{
    if (cp < 128)
        return TabellaAscii()[cp];
    return QString::fromUcs4(&cp, 1);
}

FTerminaleRiga::FTerminaleRiga(int colonne, const FTerminaleStile& stile)
    : coda_(FTerminaleCella::Vuota(stile)), colonne_(std::max(colonne, 0))
{
}

void FTerminaleRiga::Reimposta(int colonne, const FTerminaleStile& stile)
{
    scritte_ = 0;
    Ora = 0;
    if (compatte_ > 0) {
        blocco_.reset();
        compatte_ = 0;
        tratti_ = 0;
        grappoliA_ = 0;
    }
    if (grappoli_) {
        grappoli_->Elenco.clear();
        grappoli_->Punti.clear();
    }
    coda_ = FTerminaleCella::Vuota(stile);
    colonne_ = std::max(colonne, 0);
    Continua = false;
}

QString FTerminaleRiga::Carattere(int i) const
{
    const FTerminaleCella c = Cella(i);
    if (c.Grappolo())
    {
        if (compatte_ > 0)
            return GrappoloCompatto(c.CodicePunto());
        if (!grappoli_ || c.CodicePunto() >= grappoli_->Elenco.size())
            return QString();
        const Grappolo& g = grappoli_->Elenco[c.CodicePunto()];
        return QString::fromUcs4(grappoli_->Punti.data() + g.Inizio, static_cast<qsizetype>(g.Conta));
    }
    if (c.EVuota())
        return QString();
    return TestoDiCodice(c.CodicePunto());
}

void FTerminaleRiga::Capienza(int celle)
{
    if (capienza_ >= celle)
        return;
    // Room for the whole row at once: a row is written from left to right.
    const int nuova = std::max(celle, colonne_);
    // Raw memory: only the first scritte_ cells are copied, and the rest hold garbage until Celle
    // or Estendi accounts for them.
    std::unique_ptr<FTerminaleCella[], Rilascia> altre(
        static_cast<FTerminaleCella*>(::operator new(static_cast<std::size_t>(nuova) * sizeof(FTerminaleCella))));
    if (scritte_ > 0)
        std::copy(celle_.get(), celle_.get() + scritte_, altre.get());
    celle_ = std::move(altre);
    capienza_ = nuova;
}

FTerminaleCella* FTerminaleRiga::Celle(int fine)
{
    if (compatte_ > 0)
        Espandi();
    fine = std::min(fine, colonne_);
    if (scritte_ < fine) {
        Capienza(fine);
        FTerminaleCella::Riempi(celle_.get() + scritte_, static_cast<std::size_t>(fine - scritte_), coda_);
        scritte_ = fine;
    }
    return celle_.get();
}

FTerminaleCella* FTerminaleRiga::Estendi(int primo, int fine)
{
    if (compatte_ > 0)
        Espandi();
    fine = std::min(fine, colonne_);
    primo = std::min(primo, fine);
    if (scritte_ < fine) {
        Capienza(fine);
        if (scritte_ < primo)
            FTerminaleCella::Riempi(celle_.get() + scritte_, static_cast<std::size_t>(primo - scritte_), coda_);
        scritte_ = fine;
    }
    return celle_.get();
}

FTerminaleCella* FTerminaleRiga::PerScrivereDa(int primo)
{
    if (compatte_ > 0)
        Espandi();
    Capienza(colonne_);
    return Celle(primo);
}

FTerminaleRiga& FTerminaleRiga::Vuota(int primo, int fine, const FTerminaleStile& stile)
{
    primo = std::max(primo, 0);
    fine = std::min(fine, colonne_);
    if (primo >= fine)
        return *this;
    if (compatte_ > 0)
        Espandi();
    const FTerminaleCella vuota = FTerminaleCella::Vuota(stile);
    if (fine == colonne_ && primo <= scritte_) {
        // The blank reaches the end: it becomes the tail.
        scritte_ = primo;
        coda_ = vuota;
        if (primo == 0 && grappoli_) {
            grappoli_->Elenco.clear();
            grappoli_->Punti.clear();
        }
        return *this;
    }
    FTerminaleCella* c = Celle(fine);
    FTerminaleCella::Riempi(c + primo, static_cast<std::size_t>(fine - primo), vuota);
    return *this;
}

void FTerminaleRiga::Sbianca(int i)
{
    if (i < 0 || i >= colonne_)
        return;
    FTerminaleCella* c = Celle(i + 1);
    c[i] = FTerminaleCella::Vuota(c[i].Stile());
}

QString FTerminaleRiga::Testo() const
{
    QString testo;
    const int n = std::min(std::max(scritte_, compatte_), colonne_);
    testo.reserve(n);
    for (int i = 0; i < n; ++i) {
        const FTerminaleCella c = Cella(i);
        if (c.Larghezza() == 0)
            continue;
        if (c.EVuota())
            testo += QLatin1Char(' ');
        else if (c.Grappolo())
            testo += Carattere(i);
        else if (c.CodicePunto() < 0x10000)
            testo += QChar(static_cast<char16_t>(c.CodicePunto()));
        else
            testo += TestoDiCodice(c.CodicePunto());
    }
    qsizetype fine = testo.size();
    while (fine > 0 && testo.at(fine - 1) == QLatin1Char(' '))
        --fine;
    testo.truncate(fine);
    return testo;
}

bool FTerminaleRiga::Aggiungi(int i, char32_t cp)
{
    if (i < 0 || i >= colonne_)
        return false;
    if (compatte_ > 0)
        Espandi();
    // The cell a mark joins was written just before: stored already, as a rule.
    FTerminaleCella& cella = i < scritte_ ? celle_.get()[i] : Celle(i + 1)[i];
    if (cella.Grappolo()) {
        std::vector<char32_t>& punti = grappoli_->Punti;
        Grappolo& g = grappoli_->Elenco[cella.CodicePunto()];
        if (g.Conta >= MassimoGrappolo)
            return false;
        if (g.Inizio + g.Conta != punti.size()) {
            // Not the last cluster stored: it moves to the end, where it can grow.
            const std::uint32_t inizio = static_cast<std::uint32_t>(punti.size());
            for (std::uint32_t k = 0; k < g.Conta; ++k)
                punti.push_back(punti[g.Inizio + k]);
            g.Inizio = inizio;
        }
        punti.push_back(cp);
        ++g.Conta;
        return true;
    }
    if (cella.EVuota()) {
        // Nothing to join (the cell was blanked since): the mark stands alone.
        cella = FTerminaleCella::Crea(cp, cella.Larghezza(), FStileImpacchettato::Da(cella.Stile()));
        return true;
    }
    if (!grappoli_)
        grappoli_ = std::make_unique<Grappoli>();
    if (grappoli_->Elenco.size() >= static_cast<std::size_t>(std::max(16, 2 * colonne_)) ||
        grappoli_->Punti.size() >= static_cast<std::size_t>(std::max(64, 8 * colonne_)))
        CompattaGrappoli();
    std::vector<char32_t>& punti = grappoli_->Punti;
    grappoli_->Elenco.push_back({static_cast<std::uint32_t>(punti.size()), 2});
    punti.push_back(cella.CodicePunto());
    punti.push_back(cp);
    cella.ImpostaGrappolo(static_cast<std::uint32_t>(grappoli_->Elenco.size() - 1));
    return true;
}

// Drops the clusters no cell refers to any more (overwritten or erased cells).
void FTerminaleRiga::CompattaGrappoli()
{
    std::vector<Grappolo> vivi;
    std::vector<char32_t> punti;
    for (int i = 0; i < scritte_; ++i) {
        FTerminaleCella& c = celle_.get()[i];
        if (!c.Grappolo())
            continue;
        const Grappolo g = grappoli_->Elenco[c.CodicePunto()];
        const auto da = grappoli_->Punti.begin() + g.Inizio;
        vivi.push_back({static_cast<std::uint32_t>(punti.size()), g.Conta});
        punti.insert(punti.end(), da, da + g.Conta);
        c.ImpostaGrappolo(static_cast<std::uint32_t>(vivi.size() - 1));
    }
    grappoli_->Elenco = std::move(vivi);
    grappoli_->Punti = std::move(punti);
}

void FTerminaleRiga::Allarga(int colonne)
{
    colonne = std::max(colonne, 0);
    if (colonne == colonne_)
        return;
    if (compatte_ > 0)
        Espandi();
    if (colonne > colonne_) {
        const FTerminaleCella diSerie;
        if (!(coda_ == diSerie)) {
            Celle(colonne_);
            coda_ = diSerie;
        }
        colonne_ = colonne;
        return;
    }
    scritte_ = std::min(scritte_, colonne);
    colonne_ = colonne;
    Continua = false;
    if (colonne > 0 && Cella(colonne - 1).Larghezza() == 2)
        Sbianca(colonne - 1);
}

std::size_t FTerminaleRiga::Memoria() const
{
    std::size_t parole = ParoleCompatte();
    if (compatte_ > 0 && grappoliA_ > 0) {
        const std::uint32_t* g = blocco_.get() + grappoliA_;
        parole += 2 + 2 * static_cast<std::size_t>(g[0]) + g[1];
    }
    std::size_t n = sizeof(*this) + static_cast<std::size_t>(capienza_) * sizeof(FTerminaleCella) +
                    parole * sizeof(std::uint32_t);
    if (grappoli_)
        n += sizeof(Grappoli) + grappoli_->Elenco.capacity() * sizeof(Grappolo) +
             grappoli_->Punti.capacity() * sizeof(char32_t);
    return n;
}

namespace {

constexpr std::size_t ParolePerTratto = 4;
constexpr std::size_t ParolePerCella = sizeof(FTerminaleCella) / sizeof(std::uint32_t);

std::size_t ParoleDi(std::size_t byte) { return (byte + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t); }

} // namespace

std::size_t FTerminaleRiga::ParoleCompatte() const
{
    if (compatte_ == 0)
        return 0;
    const std::size_t n = static_cast<std::size_t>(compatte_);
    const std::size_t tratti = static_cast<std::size_t>(tratti_) * ParolePerTratto;
    switch (forma_) {
    case Forma::Celle:
        return n * ParolePerCella;
    case Forma::Byte:
        return tratti + ParoleDi(n);
    case Forma::Parole:
        break;
    }
    return tratti + n;
}

void FTerminaleRiga::Comprimi(FTerminaleRiga* erede)
{
    if (compatte_ > 0)
        return;
    const FTerminaleCella* c = celle_.get();
    int n = std::min(scritte_, colonne_);
    while (n > 0 && c[n - 1] == coda_)
        --n; // cells equal to the tail are the tail
    const bool conGrappoli = n > 0 && grappoli_ && !grappoli_->Elenco.empty();
    const std::size_t extra =
        conGrappoli ? 2 + 2 * grappoli_->Elenco.size() + grappoli_->Punti.size() : 0;
    if (n > 0 && !UnoStile(c, n, extra) && !ComprimiATratti(c, n, extra)) {
        scritte_ = n; // a style on nearly every cell: the cells stay as they are
        return;
    }
    scritte_ = 0;
    if (erede && erede != this && erede->capienza_ == 0 && erede->compatte_ == 0 && erede->scritte_ == 0 &&
        capienza_ >= erede->colonne_) {
        erede->celle_ = std::move(celle_);
        erede->capienza_ = capienza_;
    }
    celle_.reset();
    capienza_ = 0;
    // The clusters go into the block after the cells (a byte form has none: no cell is one);
    // the grown store goes to the heir, which would otherwise grow its own again. So a row with
    // clusters leaving the screen allocates nothing for them, and a row in the scrollback keeps
    // no store of its own.
    if (grappoli_) {
        std::unique_ptr<Grappoli> cresciuti = std::move(grappoli_);
        if (conGrappoli && compatte_ > 0 && forma_ != Forma::Byte) {
            grappoliA_ = static_cast<std::uint32_t>(ParoleCompatte());
            std::uint32_t* g = blocco_.get() + grappoliA_;
            const std::size_t elenco = cresciuti->Elenco.size(), punti = cresciuti->Punti.size();
            g[0] = static_cast<std::uint32_t>(elenco);
            g[1] = static_cast<std::uint32_t>(punti);
            for (std::size_t k = 0; k < elenco; ++k) {
                g[2 + 2 * k] = cresciuti->Elenco[k].Inizio;
                g[3 + 2 * k] = cresciuti->Elenco[k].Conta;
            }
            std::uint32_t* p = g + 2 + 2 * elenco;
            for (std::size_t k = 0; k < punti; ++k)
                p[k] = static_cast<std::uint32_t>(cresciuti->Punti[k]);
        }
        if (erede && erede != this && (!erede->grappoli_ || erede->grappoli_->Elenco.empty()) &&
            (!erede->grappoli_ || erede->grappoli_->Punti.capacity() < cresciuti->Punti.capacity())) {
            cresciuti->Elenco.clear();
            cresciuti->Punti.clear();
            erede->grappoli_ = std::move(cresciuti);
        }
    }
}

QString FTerminaleRiga::GrappoloCompatto(std::uint32_t indice) const
{
    if (grappoliA_ == 0)
        return QString();
    const std::uint32_t* g = blocco_.get() + grappoliA_;
    if (indice >= g[0])
        return QString();
    const std::uint32_t inizio = g[2 + 2 * indice];
    const std::uint32_t conta = std::min<std::uint32_t>(g[3 + 2 * indice], MassimoGrappolo);
    const std::uint32_t* p = g + 2 + 2 * static_cast<std::size_t>(g[0]) + inizio;
    char32_t punti[MassimoGrappolo];
    for (std::uint32_t k = 0; k < conta; ++k)
        punti[k] = p[k];
    return QString::fromUcs4(punti, static_cast<qsizetype>(conta));
}

namespace {

#if defined(__SSE2__)
// Four cells are three vectors: (a0 b0 c0 a1) (b1 c1 a2 b2) (c2 a3 b3 c3). Each cell's first
// word is compared with a in the bits maschera keeps, its other two with the style's.
struct FQuattroCelle {
    __m128i e0, e1, e2, m0, m1, m2;

    FQuattroCelle(std::uint32_t a, std::uint32_t maschera, const FStileImpacchettato& s)
    {
        const int pa = static_cast<int>(a), pb = static_cast<int>(s.B), pc = static_cast<int>(s.C),
                  m = static_cast<int>(maschera);
        e0 = _mm_setr_epi32(pa, pb, pc, pa);
        e1 = _mm_setr_epi32(pb, pc, pa, pb);
        e2 = _mm_setr_epi32(pc, pa, pb, pc);
        m0 = _mm_setr_epi32(m, -1, -1, m);
        m1 = _mm_setr_epi32(-1, -1, m, -1);
        m2 = _mm_setr_epi32(-1, m, -1, -1);
    }
    // The bits that differ in the four cells from c are ored into diversi; the first words of
    // the cells are returned as a0 a1 a2 a3.
    __m128i Confronta(const FTerminaleCella* c, __m128i& diversi) const
    {
        const char* q = reinterpret_cast<const char*>(c);
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32));
        diversi = _mm_or_si128(diversi, _mm_xor_si128(_mm_and_si128(v0, m0), e0));
        diversi = _mm_or_si128(diversi, _mm_xor_si128(_mm_and_si128(v1, m1), e1));
        diversi = _mm_or_si128(diversi, _mm_xor_si128(_mm_and_si128(v2, m2), e2));
        const __m128i a01 = _mm_shuffle_epi32(v0, _MM_SHUFFLE(3, 3, 3, 0));
        const __m128i a2 = _mm_shuffle_epi32(v1, _MM_SHUFFLE(2, 2, 2, 2));
        const __m128i a3 = _mm_shuffle_epi32(v2, _MM_SHUFFLE(1, 1, 1, 1));
        return _mm_unpacklo_epi64(a01, _mm_unpacklo_epi32(a2, a3));
    }
    static bool Uguali(__m128i diversi)
    {
        return _mm_movemask_epi8(_mm_cmpeq_epi32(diversi, _mm_setzero_si128())) == 0xFFFF;
    }
};
#endif

// True when every cell has style s and, if stretti, width 1, no cluster and a code point below 256.
bool TuttiCome(const FTerminaleCella* c, std::size_t n, const FStileImpacchettato& s, bool stretti)
{
    const std::uint32_t a = stretti ? s.A | (1u << 21) : s.A;
    const std::uint32_t maschera = stretti ? ~0xFFu : 0xFF000000u;
    std::size_t i = 0;
#if defined(__SSE2__)
    const FQuattroCelle confronto(a, maschera, s);
    while (i + 16 <= n) {
        __m128i diversi = _mm_setzero_si128();
        for (const std::size_t fine = i + 16; i < fine; i += 4)
            confronto.Confronta(c + i, diversi);
        if (!FQuattroCelle::Uguali(diversi))
            return false; // another row is told apart within 16 cells
    }
#endif
    std::uint32_t diversi = 0;
    for (; i < n; ++i) {
        const FStileImpacchettato t = c[i].Impacchettato();
        diversi |= (t.B ^ s.B) | (t.C ^ s.C) | (((t.A | c[i].Testa()) & maschera) ^ a);
    }
    return diversi == 0;
}

} // namespace

// Most rows: one style; in a log also code points below 256 of width 1.
bool FTerminaleRiga::UnoStile(const FTerminaleCella* c, int n, std::size_t extra)
{
    const std::size_t celle = static_cast<std::size_t>(n);
    const FStileImpacchettato s = c[0].Impacchettato();
    if (!TuttiCome(c, celle, s, true))
        return UnoStileLargo(c, n, s, extra);
    const std::size_t parole = ParolePerTratto + ParoleDi(celle);
    blocco_ = std::make_unique_for_overwrite<std::uint32_t[]>(parole);
    std::uint32_t* b = blocco_.get();
    b[0] = 0;
    b[1] = s.A;
    b[2] = s.B;
    b[3] = s.C;
    b[parole - 1] = 0; // the padding of the last word
    unsigned char* p = reinterpret_cast<unsigned char*>(b + ParolePerTratto);
    for (std::size_t i = 0; i < celle; ++i)
        p[i] = static_cast<unsigned char>(c[i].Testa());
    forma_ = Forma::Byte;
    tratti_ = 1;
    compatte_ = n;
    return true;
}

// One style, any text: a word per cell. The style is checked while the words are copied, in
// one pass; the first cells are checked before the block is made, so a row of many styles
// is told apart at once.
bool FTerminaleRiga::UnoStileLargo(const FTerminaleCella* c, int n, const FStileImpacchettato& s,
                                   std::size_t extra)
{
    const std::size_t celle = static_cast<std::size_t>(n);
    if (ParolePerTratto + celle >= celle * ParolePerCella || !TuttiCome(c, std::min<std::size_t>(celle, 16), s, false))
        return false;
    std::unique_ptr<std::uint32_t[]> blocco = std::make_unique_for_overwrite<std::uint32_t[]>(ParolePerTratto + celle + extra);
    std::uint32_t* b = blocco.get();
    b[0] = 0;
    b[1] = s.A;
    b[2] = s.B;
    b[3] = s.C;
    std::uint32_t* const parole = b + ParolePerTratto;
    std::size_t i = 0;
#if defined(__SSE2__)
    {
        // The style bits of each cell compared with s, the text parts gathered four at a time.
        const FQuattroCelle confronto(s.A, 0xFF000000u, s);
        const __m128i testa = _mm_set1_epi32(0x00FFFFFF);
        __m128i diversi = _mm_setzero_si128();
        for (; i + 4 <= celle; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(parole + i),
                             _mm_and_si128(confronto.Confronta(c + i, diversi), testa));
        if (!FQuattroCelle::Uguali(diversi))
            return false;
    }
#endif
    std::uint32_t diversi = 0;
    for (; i < celle; ++i) {
        const FStileImpacchettato t = c[i].Impacchettato();
        diversi |= (t.A ^ s.A) | (t.B ^ s.B) | (t.C ^ s.C);
        parole[i] = c[i].Testa();
    }
    if (diversi != 0)
        return false;
    blocco_ = std::move(blocco);
    forma_ = Forma::Parole;
    tratti_ = 1;
    compatte_ = n;
    return true;
}

// False when the runs would cost as much as the cells and these fill most of their storage:
// the row then stays as it is.
bool FTerminaleRiga::ComprimiATratti(const FTerminaleCella* c, int n, std::size_t extra)
{
    int tratti = 1;
    std::uint32_t larghe = 0;
    FStileImpacchettato prima = c[0].Impacchettato();
    // Past 11 runs in 16 cells no form beats plain cells (16 bytes a run, at least 1 a cell).
    const int limite = (n * 11 + 15) / 16;
    for (int i = 0; i < n && tratti < limite; ++i) {
        const FStileImpacchettato t = c[i].Impacchettato();
        tratti += ((t.A ^ prima.A) | (t.B ^ prima.B) | (t.C ^ prima.C)) != 0;
        larghe |= (c[i].Testa() & ~0xFFu) ^ (1u << 21);
        prima = t;
    }
    if (tratti >= limite && 4 * n >= 3 * capienza_)
        return false;
    const bool stretta = larghe == 0;
    const std::size_t celle = static_cast<std::size_t>(n);
    const std::size_t perTratti = static_cast<std::size_t>(tratti) * ParolePerTratto;
    const std::size_t piene = celle * ParolePerCella;
    const std::size_t aTratti = perTratti + (stretta ? ParoleDi(celle) : celle);
    forma_ = aTratti < piene ? (stretta ? Forma::Byte : Forma::Parole) : Forma::Celle;
    tratti_ = forma_ == Forma::Celle ? 0 : tratti;
    compatte_ = n;
    blocco_ = std::make_unique_for_overwrite<std::uint32_t[]>(ParoleCompatte() + (forma_ == Forma::Byte ? 0 : extra));
    std::uint32_t* b = blocco_.get();
    if (forma_ == Forma::Celle) {
        std::memcpy(b, c, celle * sizeof(FTerminaleCella));
        return true;
    }
    std::uint32_t* t = b;
    for (int i = 0; i < n; ++i) {
        if (i > 0 && c[i].StessoStile(c[i - 1]))
            continue;
        const FStileImpacchettato s = c[i].Impacchettato();
        *t++ = static_cast<std::uint32_t>(i);
        *t++ = s.A;
        *t++ = s.B;
        *t++ = s.C;
    }
    if (forma_ == Forma::Byte) {
        b[perTratti + ParoleDi(celle) - 1] = 0;
        unsigned char* p = reinterpret_cast<unsigned char*>(b + perTratti);
        for (int i = 0; i < n; ++i)
            p[i] = static_cast<unsigned char>(c[i].Testa());
    } else {
        for (int i = 0; i < n; ++i)
            b[perTratti + static_cast<std::size_t>(i)] = c[i].Testa();
    }
    return true;
}

FTerminaleCella FTerminaleRiga::DaCompatta(int i) const
{
    const std::uint32_t* b = blocco_.get();
    if (forma_ == Forma::Celle) {
        FTerminaleCella c;
        std::memcpy(static_cast<void*>(&c), b + static_cast<std::size_t>(i) * ParolePerCella, sizeof c);
        return c;
    }
    // The run the cell is in: the last one starting at or before it.
    int basso = 0, alto = tratti_;
    while (alto - basso > 1) {
        const int mezzo = (basso + alto) / 2;
        if (b[static_cast<std::size_t>(mezzo) * ParolePerTratto] <= static_cast<std::uint32_t>(i))
            basso = mezzo;
        else
            alto = mezzo;
    }
    const std::uint32_t* t = b + static_cast<std::size_t>(basso) * ParolePerTratto;
    const std::uint32_t* celle = b + static_cast<std::size_t>(tratti_) * ParolePerTratto;
    const std::uint32_t testa = forma_ == Forma::Byte
                                    ? (reinterpret_cast<const unsigned char*>(celle)[i] | 1u << 21)
                                    : celle[i];
    return FTerminaleCella::DaParti(testa, {t[1], t[2], t[3]});
}

void FTerminaleRiga::Espandi()
{
    const int n = compatte_;
    const int capienza = std::max(n, colonne_);
    std::unique_ptr<FTerminaleCella[], Rilascia> celle(
        static_cast<FTerminaleCella*>(::operator new(static_cast<std::size_t>(capienza) * sizeof(FTerminaleCella))));
    for (int i = 0; i < n; ++i)
        celle[i] = DaCompatta(i);
    if (grappoliA_ > 0) {
        // The clusters back in a store of their own.
        const std::uint32_t* g = blocco_.get() + grappoliA_;
        if (!grappoli_)
            grappoli_ = std::make_unique<Grappoli>();
        grappoli_->Elenco.resize(g[0]);
        for (std::uint32_t k = 0; k < g[0]; ++k)
            grappoli_->Elenco[k] = {g[2 + 2 * k], g[3 + 2 * k]};
        const std::uint32_t* p = g + 2 + 2 * static_cast<std::size_t>(g[0]);
        grappoli_->Punti.assign(p, p + g[1]);
        grappoliA_ = 0;
    }
    blocco_.reset();
    compatte_ = 0;
    tratti_ = 0;
    forma_ = Forma::Celle;
    celle_ = std::move(celle);
    capienza_ = capienza;
    scritte_ = n;
}

const unsigned char* FTerminaleRiga::ByteCompatti(int& n) const
{
    if (forma_ != Forma::Byte || compatte_ <= 0 || scritte_ > 0) {
        n = 0;
        return nullptr;
    }
    n = compatte_;
    return reinterpret_cast<const unsigned char*>(blocco_.get() + static_cast<std::size_t>(tratti_) * ParolePerTratto);
}

const std::uint32_t* FTerminaleRiga::ParoleCompatte(int& n) const
{
    if (forma_ != Forma::Parole || compatte_ <= 0 || scritte_ > 0) {
        n = 0;
        return nullptr;
    }
    n = compatte_;
    return blocco_.get() + static_cast<std::size_t>(tratti_) * ParolePerTratto;
}

} // namespace FONDA::RENDER
