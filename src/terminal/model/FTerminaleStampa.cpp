// Printing: characters into cells, wide characters, wrapping and combining.
#include "terminal/model/FTerminale.h"
#include "terminal/model/FTerminaleLarghezza.h"
#include "terminal/model/FTerminaleUtf8.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace FONDA::RENDER {

namespace {

// DEC special graphics for the code points 95 to 126.
constexpr char16_t GraficaDec[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

} // namespace

void FTerminale::StampaCodice(char32_t cp)
{
    Stampa(cp);
}

// A run of decoded text. The common case (characters of width 1 or 2 written on at the end
// of the stored cells, with no wrap pending) runs in a loop over local copies of the state;
// characters written over stored cells take a loop that checks each cell; anything else,
// and every joining character, goes through Stampa, which is the reference.
void FTerminale::StampaCodici(const char32_t* cp, std::size_t n)
{
    if (insiemi_[insiemeAttivo_] == '0' || Inserimento || !ACapoAutomatico) {
        for (std::size_t i = 0; i < n; ++i)
            Stampa(cp[i]);
        return;
    }
    using L = FTerminaleLarghezza;
    const FStileImpacchettato stile = FStileImpacchettato::Da(Stile);
    const std::uint8_t* const tabella = L::Tabella();
    const auto classe = [tabella](char32_t c) {
        return c < L::FineTabella ? static_cast<unsigned>(tabella[c]) : static_cast<unsigned>(L::Classe(c));
    };
    const int colonne = colonne_;
    std::size_t i = 0;
    while (i < n) {
        const bool haUltima = ultimaCella_.Riga >= 0 && ultimaCella_.Riga < righe_ && ultimaCella_.Colonna < colonne;
        // What sends a character to Stampa: width 0, joining the last cell, a second
        // regional indicator.
        unsigned maschera = L::BitZero;
        if (haUltima)
            maschera |= L::BitUnisce | (dopoRegionale_ ? L::BitRegionale : 0u);
        const unsigned prima = classe(cp[i]);
        if (aCapoSospeso_ || (haUltima && dopoUnione_) || (prima & maschera) ||
            CursoreColonna + static_cast<int>(prima & 3) > colonne) {
            Stampa(cp[i++]);
            continue;
        }
        FTerminaleRiga& riga = RigaCursore();
        riga.Data(oraRicevuta_);
        const int r = CursoreRiga;
        int colonna = CursoreColonna;
        int ultimaColonna = colonna;
        char32_t ultimo = 0;
        bool unisci = false; // a ZWJ was joined: the next character joins, whatever it is
        std::size_t j = i;
        if (riga.Scritte() <= colonna) {
            // Only the blank tail (cells of width 1) lies ahead: no cell to check. The right
            // half is written for every character; after one of width 1 it is the next
            // character's cell, or past the stored cells.
            // A mark, a skin tone, a ZWJ and the character after it, or a second regional
            // indicator joins the cell just written in the loop, as Unisci would join it; only
            // an emoji presentation selector, which can widen the cell, leaves the loop.
            FTerminaleCella* const celle = riga.PerScrivereDa(colonna);
            for (; j < n; ++j) {
                const char32_t c = cp[j];
                const unsigned k = classe(c);
                const int w = static_cast<int>(k & 3);
                if (unisci || (k & maschera & (L::BitUnisce | L::BitRegionale))) {
                    if (c == 0xFE0F)
                        break;
                    riga.Scritto(colonna);
                    riga.Aggiungi(ultimaColonna, c);
                    unisci = c == 0x200D;
                    maschera = L::BitZero | L::BitUnisce;
                    continue;
                }
                if ((k & maschera) || colonna + w > colonne)
                    break;
                celle[colonna] = FTerminaleCella::Crea(c, w, stile);
                if (colonna + 1 < colonne)
                    celle[colonna + 1] = FTerminaleCella::Crea(0, 0, stile);
                ultimaColonna = colonna;
                ultimo = c;
                maschera = L::BitZero | L::BitUnisce | (k & L::BitRegionale);
                colonna += w;
                if (colonna == colonne) {
                    ++j;
                    break;
                }
            }
            riga.Scritto(colonna);
        } else {
            for (; j < n; ++j) {
                const char32_t c = cp[j];
                const unsigned k = classe(c);
                const int w = static_cast<int>(k & 3);
                if ((k & maschera) || colonna + w > colonne || riga.Larghezza(colonna) != 1 ||
                    (w == 2 && riga.Larghezza(colonna + 1) != 1))
                    break;
                FTerminaleCella* celle = riga.PerScrivere(colonna, colonna + w);
                celle[colonna] = FTerminaleCella::Crea(c, w, stile);
                if (w == 2)
                    celle[colonna + 1] = FTerminaleCella::Crea(0, 0, stile);
                ultimaColonna = colonna;
                ultimo = c;
                maschera = L::BitZero | L::BitUnisce | (k & L::BitRegionale);
                colonna += w;
                if (colonna == colonne) {
                    ++j;
                    break;
                }
            }
        }
        if (j > i)
            DopoCorsa(r, colonna, ultimaColonna, ultimo, maschera, unisci);
        if (j < n && !aCapoSospeso_) {
            // A character joining the cell just written is what Stampa would hand to Unisci.
            const char32_t c = cp[j++];
            if (j - 1 > i && (classe(c) & maschera & (L::BitUnisce | L::BitRegionale)))
                Unisci(c);
            else
                Stampa(c);
        }
        i = j;
    }
}

// The wrap of a pending automatic line end: the row continues on the next one.
void FTerminale::ACapo()
{
    RigaCursore().Continua = true;
    CursoreColonna = 0;
    Indice();
}

void FTerminale::StampaAscii(const char* testo, std::size_t n)
{
    if (n == 1 && !aCapoSospeso_ && !(dopoUnione_ && ultimaCella_.Riga >= 0) && insiemi_[insiemeAttivo_] != '0' &&
        !Inserimento && ACapoAutomatico) {
        // One character between two control sequences, written on at the end of the stored
        // cells: the cells at and after it are the blank tail, so no wide character is cut.
        FTerminaleRiga& riga = RigaCursore();
        const int colonna = CursoreColonna;
        if (colonna == riga.Scritte() && !riga.Compatta()) {
            riga.Data(oraRicevuta_);
            FTerminaleCella* celle = riga.PerScrivere(colonna, colonna + 1);
            FTerminaleCella::ScriviAscii(celle + colonna, testo, 1, FStileImpacchettato::Da(Stile));
            ultimoCarattere_ = static_cast<unsigned char>(testo[0]);
            ultimaCella_ = {CursoreRiga, colonna};
            if (colonna + 1 < colonne_) {
                CursoreColonna = colonna + 1;
            } else {
                CursoreColonna = colonne_ - 1;
                aCapoSospeso_ = true;
            }
            dopoUnione_ = false;
            dopoRegionale_ = false;
            return;
        }
    }
    StampaCorsaAscii(testo, n);
}

void FTerminale::StampaCorsaAscii(const char* testo, std::size_t n)
{
    // The rare cases take the general path: special graphics, insert mode, no autowrap, or a
    // joiner waiting for the next character.
    const bool lento = insiemi_[insiemeAttivo_] == '0' || Inserimento || !ACapoAutomatico;
    if (lento) {
        for (std::size_t i = 0; i < n; ++i)
            Stampa(static_cast<unsigned char>(testo[i]));
        return;
    }
    std::size_t i = 0;
    if (dopoUnione_ && ultimaCella_.Riga >= 0)
        Stampa(static_cast<unsigned char>(testo[i++]));
    if (i == n)
        return;

    const FStileImpacchettato stile = FStileImpacchettato::Da(Stile);
    while (i < n) {
        if (aCapoSospeso_) {
            ACapo();
            aCapoSospeso_ = false;
        }
        FTerminaleRiga& riga = RigaCursore();
        riga.Data(oraRicevuta_);
        const int colonna = CursoreColonna;
        const int k = static_cast<int>(std::min<std::size_t>(n - i, static_cast<std::size_t>(colonne_ - colonna)));
        // Only the ends of the run can cut a wide character in two.
        if (riga.Cella(colonna).Larghezza() == 0 && colonna > 0)
            riga.Sbianca(colonna - 1);
        if (colonna + k < colonne_ && riga.Cella(colonna + k).Larghezza() == 0)
            riga.Sbianca(colonna + k);
        FTerminaleCella* celle = riga.PerScrivere(colonna, colonna + k);
        FTerminaleCella::ScriviAscii(celle + colonna, testo + i, static_cast<std::size_t>(k), stile);
        i += static_cast<std::size_t>(k);
        ultimoCarattere_ = static_cast<unsigned char>(testo[i - 1]);
        ultimaCella_ = {CursoreRiga, colonna + k - 1};
        if (colonna + k < colonne_) {
            CursoreColonna = colonna + k;
        } else {
            CursoreColonna = colonne_ - 1;
            aCapoSospeso_ = true;
        }
    }
    dopoUnione_ = false;
    dopoRegionale_ = false;
}

void FTerminale::Stampa(char32_t cp)
{
    if (insiemi_[insiemeAttivo_] == '0' && cp >= 95 && cp <= 126)
        cp = GraficaDec[cp - 95];

    const int classe = FTerminaleLarghezza::Classe(cp);
    const bool haUltima = ultimaCella_.Riga >= 0 && ultimaCella_.Riga < righe_ && ultimaCella_.Colonna < colonne_;
    if (haUltima && ((classe & FTerminaleLarghezza::BitUnisce) || dopoUnione_ ||
                     (dopoRegionale_ && FTerminaleLarghezza::Regionale(cp)))) {
        Unisci(cp);
        return;
    }
    const int w = classe & 3;
    if (w == 0)
        return;

    if (aCapoSospeso_ && ACapoAutomatico)
        ACapo();
    aCapoSospeso_ = false;

    if (w == 2 && CursoreColonna == colonne_ - 1) {
        if (!ACapoAutomatico)
            return; // a wide character does not fit and is dropped
        FTerminaleRiga& ultima = RigaCursore();
        Libera(ultima, CursoreColonna);
        ultima.Vuota(CursoreColonna, CursoreColonna + 1, Vuoto());
        ACapo();
    }

    FTerminaleRiga& riga = RigaCursore();
    riga.Data(oraRicevuta_);
    if (Inserimento) {
        Libera(riga, CursoreColonna); // before the shift, as for ICH, so no half moves away alone
        SpostaADestra(riga, CursoreColonna, w);
    }
    Libera(riga, CursoreColonna);
    if (w == 2)
        Libera(riga, CursoreColonna + 1);

    const FStileImpacchettato stile = FStileImpacchettato::Da(Stile);
    FTerminaleCella* celle = riga.PerScrivere(CursoreColonna, CursoreColonna + w);
    celle[CursoreColonna] = FTerminaleCella::Crea(cp, w, stile);
    if (w == 2)
        celle[CursoreColonna + 1] = FTerminaleCella::Crea(0, 0, stile);

    ultimaCella_ = {CursoreRiga, CursoreColonna};
    dopoUnione_ = false;
    dopoRegionale_ = FTerminaleLarghezza::Regionale(cp);
    ultimoCarattere_ = cp;

    if (CursoreColonna + w < colonne_) {
        CursoreColonna += w;
    } else {
        CursoreColonna = colonne_ - 1;
        aCapoSospeso_ = ACapoAutomatico;
    }
}

void FTerminale::Unisci(char32_t cp)
{
    FTerminaleRiga& riga = SchermoInUso().Riga(ultimaCella_.Riga);
    const int c = ultimaCella_.Colonna;
    // Past the cap the rest of the cluster is dropped; the flags below still follow it.
    const bool aggiunto = riga.Aggiungi(c, cp);
    if (aggiunto && cp == 0xFE0F && riga.Larghezza(c) == 1 && ultimaCella_.Riga == CursoreRiga &&
        !aCapoSospeso_ && CursoreColonna == c + 1) {
        // Emoji presentation: the cell becomes wide.
        Libera(riga, c + 1);
        FTerminaleCella destra = FTerminaleCella::Crea(0, 0, FStileImpacchettato::Da(riga.Stile(c)));
        riga.Imposta(c + 1, destra);
        FTerminaleCella sinistra = riga.Cella(c);
        sinistra.ImpostaLarghezza(2);
        riga.Imposta(c, sinistra);
        if (c + 2 < colonne_) {
            CursoreColonna = c + 2;
        } else {
            CursoreColonna = colonne_ - 1;
            aCapoSospeso_ = ACapoAutomatico;
        }
    }
    dopoUnione_ = cp == 0x200D;
    dopoRegionale_ = false;
}

// Text straight from its bytes, without a buffer of code points between decoding and printing.
// Each run is written on at the end of the stored cells of the cursor's row: the forms are
// found 64 bytes at a time from one mask of the bytes that start them (a form's length is the
// distance to the next start), each decoded, looked up once in the width table and written
// as its cell; marks, skin tones, ZWJ sequences, flags and emoji presentation selectors join
// the cell just written as Unisci joins them. Whatever that loop does not take (a character at
// the start of a run the rules must see, a bad form or one past the width table, the end of a
// row) goes through Stampa one at a time; text over stored cells and the last bytes of the data
// are left to the decoder and StampaCodici.
std::size_t FTerminale::StampaUtf8(const std::uint8_t* dati, std::size_t n)
{
#if defined(__SSE2__)
    if (insiemi_[insiemeAttivo_] == '0' || Inserimento || !ACapoAutomatico)
        return 0;
    using L = FTerminaleLarghezza;
    // A window is 64 bytes and the last form in it may read 4 bytes from its start.
    constexpr std::size_t Finestra = 64, Margine = Finestra + 4;
    const std::uint8_t* const tabella = L::Tabella();
    const FStileImpacchettato stile = FStileImpacchettato::Da(Stile);
    const __m128i vuota = _mm_setr_epi32(static_cast<int>(stile.A), static_cast<int>(stile.B),
                                         static_cast<int>(stile.C), 0);
    const __m128i sotto = _mm_set1_epi8(static_cast<char>(0xC0));
    const int colonne = colonne_;
    std::size_t usati = 0;
    while (usati + Margine <= n) {
        char32_t primo = 0;
        const std::size_t lunghezza = Utf8::UnaForma(dati + usati, n - usati, primo);
        if (lunghezza == 0)
            return usati;
        const bool haUltima = ultimaCella_.Riga >= 0 && ultimaCella_.Riga < righe_ && ultimaCella_.Colonna < colonne;
        unsigned maschera = L::BitZero;
        if (haUltima)
            maschera |= L::BitUnisce | (dopoRegionale_ ? L::BitRegionale : 0u);
        const unsigned classe = static_cast<unsigned>(L::Classe(primo));
        if ((haUltima && dopoUnione_) || (classe & maschera) || primo >= L::FineTabella) {
            Stampa(primo);
            usati += lunghezza;
            continue;
        }
        // A pending wrap before a character that joins nothing is taken here, as Stampa would
        // take it, so the run goes on on the next row without a character printed alone.
        if (aCapoSospeso_) {
            ACapo();
            aCapoSospeso_ = false;
        } else if ((classe & 3) == 2 && CursoreColonna == colonne - 1 && colonne > 1) {
            // A wide character that does not fit in the last column: that cell is blanked and
            // the row wraps, as in Stampa.
            FTerminaleRiga& ultima = RigaCursore();
            Libera(ultima, CursoreColonna);
            ultima.Vuota(CursoreColonna, CursoreColonna + 1, Vuoto());
            ACapo();
        }
        if (CursoreColonna + static_cast<int>(classe & 3) > colonne) {
            Stampa(primo);
            usati += lunghezza;
            continue;
        }
        FTerminaleRiga& riga = RigaCursore();
        if (riga.Scritte() > CursoreColonna)
            return usati; // cells to check ahead: StampaCodici's other loop
        riga.Data(oraRicevuta_);
        FTerminaleCella* const celle = riga.PerScrivereDa(CursoreColonna);
        const std::size_t inizio = usati;
        int colonna = CursoreColonna;
        int ultimaColonna = colonna;
        char32_t ultimo = 0;
        bool unisci = false;
        bool fermo = false;
        while (!fermo && usati + Margine <= n) {
            const std::uint8_t* const base = dati + usati;
            std::uint64_t inizi = 0;
            for (std::size_t k = 0; k < Finestra; k += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + k));
                inizi |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(v, sotto))))
                         << k;
            }
            inizi = ~inizi; // base is a start: bit 0 is set
            int p = 0;
            for (;;) {
                const std::uint64_t resto = inizi & (inizi - 1);
                if (resto == 0) {
                    // Where this form ends lies past the window: the next one starts with it.
                    fermo = p == 0;
                    break;
                }
                const int q = __builtin_ctzll(resto);
                const Utf8::Forma& f = Utf8::Forme[base[p]];
                if (f.Lunghezza != q - p) {
                    fermo = true;
                    break;
                }
                std::uint32_t w;
                std::memcpy(&w, base + p, sizeof w);
                const char32_t c = Utf8::Valore(w, f);
                // One test for a form past the width table or overlong (below its smallest
                // code point, 0 or 0x80), one for a surrogate: those leave the loop and the
                // rules print them as U+FFFD.
                if (c - f.Minimo >= L::FineTabella - 0x80 || c - 0xD800u < 0x800u) {
                    fermo = true;
                    break;
                }
                const unsigned k = tabella[c];
                const int larghezza = static_cast<int>(k & 3);
                // Joins are a few characters in a hundred, and every other character the mask
                // names stops the run: their code kept out of the writing path.
                if (__builtin_expect(unisci || (k & maschera) != 0, 0)) {
                    if (!unisci && !(k & maschera & (L::BitUnisce | L::BitRegionale))) {
                        fermo = true;
                        break;
                    }
                    riga.Scritto(colonna);
                    const bool aggiunto = riga.Aggiungi(ultimaColonna, c);
                    unisci = c == 0x200D;
                    maschera = L::BitZero | L::BitUnisce;
                    inizi = resto;
                    p = q;
                    if (c == 0xFE0F && aggiunto && colonna == ultimaColonna + 1) {
                        // Emoji presentation of a cell of width 1 written in this run, as Unisci
                        // makes it: the cell becomes wide over its right half, already written
                        // with the run's style.
                        celle[ultimaColonna].ImpostaLarghezza(2);
                        riga.Scritto(++colonna);
                        if (colonna == colonne) {
                            fermo = true;
                            break;
                        }
                    }
                    continue;
                }
                if (__builtin_expect(colonna + 2 < colonne, 1)) {
                    // The cell, then the right half, whose last four bytes fall on the first
                    // word of a cell not stored yet.
                    char* const z = reinterpret_cast<char*>(celle + colonna);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(z),
                                     _mm_or_si128(vuota, _mm_cvtsi32_si128(static_cast<int>(c | (k & 3u) << 21))));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(z + sizeof(FTerminaleCella)), vuota);
                    ultimaColonna = colonna;
                    ultimo = c;
                    maschera = L::BitZero | L::BitUnisce | (k & L::BitRegionale);
                    colonna += larghezza;
                    inizi = resto;
                    p = q;
                    continue;
                }
                // The row's last two cells.
                if (colonna + larghezza > colonne) {
                    fermo = true;
                    break;
                }
                celle[colonna] = FTerminaleCella::Crea(c, larghezza, stile);
                if (colonna + 1 < colonne)
                    celle[colonna + 1] = FTerminaleCella::Crea(0, 0, stile);
                ultimaColonna = colonna;
                ultimo = c;
                maschera = L::BitZero | L::BitUnisce | (k & L::BitRegionale);
                colonna += larghezza;
                inizi = resto;
                p = q;
                if (colonna == colonne) {
                    fermo = true;
                    break;
                }
            }
            usati += static_cast<std::size_t>(p);
        }
        riga.Scritto(colonna);
        if (usati == inizio) {
            // Nothing taken (the form's next byte is a stray continuation): the rules decide.
            Stampa(primo);
            usati += lunghezza;
            continue;
        }
        DopoCorsa(CursoreRiga, colonna, ultimaColonna, ultimo, maschera, unisci);
    }
    return usati;
#else
    (void)dati;
    (void)n;
    return 0;
#endif
}

// After a run of text ending at colonna, its last cell at ultimaColonna of riga: the cursor,
// a pending wrap, and what the next character may join.
void FTerminale::DopoCorsa(int riga, int colonna, int ultimaColonna, char32_t ultimo, unsigned maschera, bool unisci)
{
    if (colonna < colonne_) {
        CursoreColonna = colonna;
    } else {
        CursoreColonna = colonne_ - 1;
        aCapoSospeso_ = true;
    }
    dopoUnione_ = unisci;
    // The mask asks for a second regional indicator exactly when the last cell written is a
    // first one that nothing joined since.
    dopoRegionale_ = (maschera & FTerminaleLarghezza::BitRegionale) != 0;
    ultimaCella_ = {riga, ultimaColonna};
    ultimoCarattere_ = ultimo;
}

void FTerminale::Ripeti(int n)
{
    const long long k = std::min<long long>(n, static_cast<long long>(colonne_) * righe_);
    for (long long i = 0; i < k; ++i) {
        Stampa(ultimoCarattere_);
        ultimaCella_.Riga = -1; // repeats never absorb combining characters
    }
}

} // namespace FONDA::RENDER
