#include "terminal/model/FTerminaleAnalizzatore.h"
#include "terminal/model/FTerminaleUtf8.h"

#include <array>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace FONDA::RENDER {

namespace {
constexpr std::uint8_t ESC = 0x1B, BEL = 0x07, CAN = 0x18, SUB = 0x1A, DEL = 0x7F;

using Utf8::Stampabile;
constexpr bool Intermedio(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
constexpr bool Finale(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
constexpr bool Marcatore(std::uint8_t b) { return b >= '<' && b <= '?'; }

// Eight bytes at once: true when each is in 0x20..0x7E.
inline bool TuttiStampabili(const std::uint8_t* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    constexpr std::uint64_t Uno = 0x0101010101010101ULL, Alto = 0x8080808080808080ULL;
    const std::uint64_t sotto20 = (w - Uno * 0x20) & ~w & Alto;
    const std::uint64_t da7F = (w | (w + Uno)) & Alto;
    return (sotto20 | da7F) == 0;
}

using Utf8::Forma;
using Utf8::Forme;
} // namespace

// On a 64-byte boundary: where its text loop falls within the cache lines then depends on this
// function alone, not on the size of the code before it (one placement ran plain text 7 % slower).
__attribute__((aligned(64))) void FTerminaleAnalizzatore::Analizza(const std::uint8_t* dati, std::size_t n)
{
    if (soloRegole_) {
        for (std::size_t k = 0; k < n; ++k)
            Byte(dati[k]);
        return;
    }
    std::size_t i = 0;
    while (i < n) {
        // Plain text is the common case: hand over a whole run of printable ASCII at once.
        if (fase_ == Terra) {
            if (Stampabile(dati[i])) {
                std::size_t fine = i + 1;
                while (fine + 8 <= n && TuttiStampabili(dati + fine))
                    fine += 8;
                while (fine < n && Stampabile(dati[fine]))
                    ++fine;
                utf8Attesi_ = 0; // an unfinished UTF-8 form is forgotten without a replacement
                azioni_.StampaAscii(reinterpret_cast<const char*>(dati + i), fine - i);
                i = fine;
                continue;
            }
            if (dati[i] >= 0x80) {
                // Text with non-ASCII characters: printed straight from the bytes where the
                // receiver can, else decoded in runs while it is well formed.
                std::size_t fatti = 0;
                if (utf8Attesi_ == 0) {
                    fatti = azioni_.StampaUtf8(dati + i, n - i);
                    if (fatti == 0)
                        fatti = TestoUtf8(dati + i, n - i);
                }
                if (fatti == 0)
                    Utf8(dati[i++]);
                i += fatti;
                continue;
            }
        }
        if (fase_ == CsiIngresso || fase_ == CsiParametro) {
            // Parameters are most of a control sequence: digits and separators in a loop,
            // then most often the final byte.
            const std::size_t k = i + parametri_.Raccogli(dati + i, n - i);
            if (k > i)
                fase_ = CsiParametro;
            if (k < n && Finale(dati[k]) && !Marcatore(dati[k])) {
                DispatchCsi(dati[k]);
                i = k + 1;
                continue;
            }
            if (k > i) {
                i = k;
                continue;
            }
        } else if (dati[i] == ESC && i + 1 < n && dati[i + 1] == '[' && fase_ < StringaOsc) {
            // The start of a control sequence, from any state outside a control string.
            parametri_.Azzera();
            marcatore_ = 0;
            intermedio_ = 0;
            fase_ = CsiIngresso;
            i += 2;
            // Most often the whole parameter string is in view, and the final byte after it.
            const std::size_t presi = n - i >= 40 ? parametri_.RaccogliIntero(dati + i) : 0;
            if (presi > 0) {
                fase_ = CsiParametro;
                i += presi;
                if (Finale(dati[i]) && !Marcatore(dati[i])) {
                    DispatchCsi(dati[i++]);
                    // A single character before the next sequence, as between colour changes
                    // (the two bytes lie within the 40 in view).
                    if (Stampabile(dati[i]) && dati[i + 1] == ESC) {
                        utf8Attesi_ = 0;
                        azioni_.StampaAscii(reinterpret_cast<const char*>(dati + i), 1);
                        ++i;
                    }
                }
            }
            continue;
        }
        Byte(dati[i++]);
    }
}

// The rules that hold in every state, then the state's own table.
void FTerminaleAnalizzatore::Byte(std::uint8_t b)
{
    if (fase_ >= StringaOsc)
        return InStringa(b);
    if (b == ESC) {
        fase_ = Escape;
        intermedio_ = 0;
        return;
    }
    if (b == CAN || b == SUB) {
        fase_ = Terra;
        return;
    }
    if (b < 0x20)
        return azioni_.Controllo(b); // acts at once, also inside a sequence
    if (b == DEL)
        return;
    switch (fase_) {
    case Terra: return InTerra(b);
    case Escape: return InEscape(b);
    case EscapeIntermedio: return InEscapeIntermedio(b);
    case CsiIngresso:
    case CsiParametro: return InCsi(b);
    case CsiIntermedio: return InCsiIntermedio(b);
    case CsiIgnora:
        if (Finale(b))
            fase_ = Terra;
        return;
    default: return;
    }
}

void FTerminaleAnalizzatore::InTerra(std::uint8_t b)
{
    if (b >= 0x80)
        return Utf8(b);
    utf8Attesi_ = 0;
    azioni_.StampaCodice(b);
}

void FTerminaleAnalizzatore::InEscape(std::uint8_t b)
{
    if (Intermedio(b)) {
        intermedio_ = b;
        fase_ = EscapeIntermedio;
    } else if (b == '[') {
        parametri_.Azzera();
        marcatore_ = 0;
        intermedio_ = 0;
        fase_ = CsiIngresso;
    } else if (b == ']') {
        oscLunghezza_ = 0;
        escInStringa_ = false;
        fase_ = StringaOsc;
    } else if (b == 'P') {
        escInStringa_ = false;
        fase_ = StringaDcs;
    } else if (b == 'X' || b == '^' || b == '_') {
        escInStringa_ = false;
        fase_ = StringaAltra;
    } else {
        fase_ = Terra;
        azioni_.Esc(0, b);
    }
}

void FTerminaleAnalizzatore::InEscapeIntermedio(std::uint8_t b)
{
    if (Intermedio(b)) {
        intermedio_ = b; // the last one counts
        return;
    }
    fase_ = Terra;
    azioni_.Esc(intermedio_, b);
}

void FTerminaleAnalizzatore::InCsi(std::uint8_t b)
{
    if (b >= '0' && b <= '9') {
        parametri_.Cifra(b - '0');
        fase_ = CsiParametro;
    } else if (b == ';') {
        parametri_.PuntoEVirgola();
        fase_ = CsiParametro;
    } else if (b == ':') {
        parametri_.DuePunti();
        fase_ = CsiParametro;
    } else if (Marcatore(b)) {
        if (fase_ == CsiIngresso)
            marcatore_ = b; // a second one replaces the first
        else
            fase_ = CsiIgnora;
    } else if (Intermedio(b)) {
        intermedio_ = b;
        fase_ = CsiIntermedio;
    } else if (Finale(b)) {
        DispatchCsi(b);
    } else {
        fase_ = CsiIgnora;
    }
}

void FTerminaleAnalizzatore::InCsiIntermedio(std::uint8_t b)
{
    if (Intermedio(b))
        intermedio_ = b;
    else if (Finale(b))
        DispatchCsi(b);
    else
        fase_ = CsiIgnora; // digits or separators after an intermediate
}

void FTerminaleAnalizzatore::DispatchCsi(std::uint8_t finale)
{
    fase_ = Terra;
    parametri_.Chiudi();
    azioni_.Csi(parametri_, marcatore_, intermedio_, finale);
}

void FTerminaleAnalizzatore::InStringa(std::uint8_t b)
{
    if (escInStringa_) {
        escInStringa_ = false;
        FineStringa();
        if (b == '\\')
            return; // ST
        // Any other byte after ESC ends the string and starts a new escape sequence.
        fase_ = Escape;
        intermedio_ = 0;
        return Byte(b);
    }
    if (b == ESC) {
        escInStringa_ = true;
        return;
    }
    if (b == BEL && fase_ == StringaOsc)
        return FineStringa();
    if (b == CAN || b == SUB) {
        fase_ = Terra; // dropped, not carried out
        return;
    }
    if (fase_ != StringaOsc || b < 0x20 || oscLunghezza_ >= MassimoOsc)
        return;
    osc_[oscLunghezza_++] = static_cast<char>(b);
}

void FTerminaleAnalizzatore::FineStringa()
{
    const bool osc = fase_ == StringaOsc;
    fase_ = Terra;
    if (osc)
        azioni_.Osc(QString::fromUtf8(osc_, oscLunghezza_));
}

// Decodes complete, well-formed UTF-8 forms and printable ASCII from the start of the data
// and prints them as one run; returns the bytes used (0 when the first form is not complete
// or well formed: the byte-wise decoder then takes over, with the same results).
std::size_t FTerminaleAnalizzatore::TestoUtf8(const std::uint8_t* dati, std::size_t n)
{
    char32_t codici[256];
    std::size_t usati = 0;
    std::size_t quanti = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: where every form starts comes from one mask (the bytes that
    // are not 10xxxxxx), so each form's length is the distance to the next start and no form
    // waits for the one before it to be read. Eight steps a block whatever the forms (a step
    // past the sixteen bytes takes nothing), so the loop's end is never mispredicted. A form
    // whose lead byte asks for another length stops the block there, and the loops below
    // take over from it.
    const __m128i sotto = _mm_set1_epi8(static_cast<char>(0xC0));
    while (usati + 36 <= n) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dati + usati));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dati + usati + 16));
        const std::uint32_t seguiti = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(a, sotto))) |
                                      static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(b, sotto))) << 16;
        std::uint32_t inizi = ~seguiti;
        if ((inizi & 1u) == 0 || (inizi >> 16) == 0)
            break;
        int p = 0;
        bool fermo = false;
        for (int passo = 0; passo < 8; ++passo) {
            inizi &= inizi - 1;
            const int q = __builtin_ctz(inizi | 1u << 31); // p < 16 always has a start after it
            const bool dentro = p < 16;
            const Forma& f = Forme[dati[usati + static_cast<std::size_t>(p)]];
            if (dentro && f.Lunghezza != q - p) {
                fermo = true;
                break;
            }
            std::uint32_t w;
            std::memcpy(&w, dati + usati + static_cast<std::size_t>(p), sizeof w);
            codici[quanti] = Utf8::Decodifica(w, f);
            quanti += dentro ? 1 : 0;
            p = dentro ? q : p;
        }
        usati += static_cast<std::size_t>(p);
        if (quanti > std::size(codici) - 16) {
            azioni_.StampaCodici(codici, quanti);
            quanti = 0;
        }
        if (fermo)
            break;
    }
#endif
    // Four bytes at a time without a branch on the form's length (a random mix of lengths
    // defeats branch prediction); the last three bytes go through the loop below.
    while (usati + 4 <= n) {
        std::uint32_t w;
        std::memcpy(&w, dati + usati, sizeof w);
        const Forma& f = Forme[w & 0xFFu];
        if (f.Lunghezza == 0 || (w & f.Continuazione) != f.Atteso)
            break;
        codici[quanti++] = Utf8::Decodifica(w, f);
        usati += f.Lunghezza;
        if (quanti == std::size(codici)) {
            azioni_.StampaCodici(codici, quanti);
            quanti = 0;
        }
    }
    while (usati < n) {
        char32_t cp = 0;
        const std::size_t lunghezza = Utf8::UnaForma(dati + usati, n - usati, cp);
        if (lunghezza == 0)
            break;
        codici[quanti++] = cp;
        usati += lunghezza;
        if (quanti == std::size(codici)) {
            azioni_.StampaCodici(codici, quanti);
            quanti = 0;
        }
    }
    if (quanti > 0)
        azioni_.StampaCodici(codici, quanti);
    return usati;
}

void FTerminaleAnalizzatore::Utf8(std::uint8_t b)
{
    if (utf8Attesi_ > 0) {
        if ((b & 0xC0) == 0x80) {
            utf8Codice_ = utf8Codice_ << 6 | (b & 0x3F);
            if (--utf8Attesi_ == 0) {
                const char32_t cp = utf8Codice_;
                const bool valido = cp >= 0x80 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
                azioni_.StampaCodice(valido ? cp : 0xFFFD);
            }
            return;
        }
        utf8Attesi_ = 0;
        azioni_.StampaCodice(0xFFFD); // the unfinished form; b starts anew
    }
    if (b >= 0xC0 && b <= 0xDF) {
        utf8Attesi_ = 1;
        utf8Codice_ = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        utf8Attesi_ = 2;
        utf8Codice_ = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF7) {
        utf8Attesi_ = 3;
        utf8Codice_ = b & 0x07;
    } else {
        azioni_.StampaCodice(0xFFFD); // a stray continuation byte, or 0xF8 to 0xFF
    }
}

} // namespace FONDA::RENDER
