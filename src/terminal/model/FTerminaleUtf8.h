#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace FONDA::RENDER::Utf8 {

constexpr bool Stampabile(std::uint8_t b) { return b >= 0x20 && b < 0x7F; }

// How a byte starts a UTF-8 form: which continuation bytes must read 10xxxxxx and what they
// must read, the smallest code point of the form, its length (0: the byte starts no form
// kept in a run), the bits of the lead byte that count and how far the four-byte value is
// shifted down.
struct Forma {
    std::uint32_t Continuazione = 0;
    std::uint32_t Atteso = 0;
    std::uint32_t Minimo = 0;
    std::uint8_t Lunghezza = 0;
    std::uint8_t Maschera = 0;
    std::uint8_t Spostamento = 0;
};

// Internal linkage: each unit reads its own copy directly, not through the global offset table.
constexpr std::array<Forma, 256> Forme = [] {
    std::array<Forma, 256> f{};
    for (int b = 0; b < 256; ++b) {
        if (Stampabile(static_cast<std::uint8_t>(b)))
            f[b] = {0, 0, 0, 1, 0x7F, 18};
        else if (b >= 0xC0 && b <= 0xDF)
            f[b] = {0xC000u, 0x8000u, 0x80, 2, 0x1F, 12};
        else if (b >= 0xE0 && b <= 0xEF)
            f[b] = {0xC0C000u, 0x808000u, 0x80, 3, 0x0F, 6};
        else if (b >= 0xF0 && b <= 0xF7)
            f[b] = {0xC0C0C000u, 0x80808000u, 0x80, 4, 0x07, 0};
    }
    return f;
}();

// The code point of a form whose bytes are the low ones of w (little-endian) and whose
// structure was checked: U+FFFD for an overlong form, a surrogate or a value past U+10FFFF,
// as the byte-wise decoder gives for them.
// The value of such a form before those checks.
inline std::uint32_t Valore(std::uint32_t w, const Forma& f)
{
    const std::uint32_t tutto = (w & f.Maschera) << 18 | ((w >> 8) & 0x3Fu) << 12 | ((w >> 16) & 0x3Fu) << 6 |
                                ((w >> 24) & 0x3Fu);
    return tutto >> f.Spostamento;
}

inline char32_t Decodifica(std::uint32_t w, const Forma& f)
{
    const std::uint32_t cp = Valore(w, f);
    const bool cattivo = (cp < f.Minimo) | (cp > 0x10FFFF) | (cp - 0xD800u < 0x800u);
    return cattivo ? 0xFFFD : cp;
}

// One complete form (or printable ASCII byte) at the start of the n bytes: its length, with cp
// set; 0 when the bytes start no complete, well-formed form.
inline std::size_t UnaForma(const std::uint8_t* d, std::size_t n, char32_t& cp)
{
    if (n == 0)
        return 0;
    const Forma& f = Forme[d[0]];
    if (f.Lunghezza == 0 || f.Lunghezza > n)
        return 0;
    // Four bytes at once where there are four: the bytes past the form count for nothing.
    std::uint32_t w = 0;
    if (n >= sizeof w)
        std::memcpy(&w, d, sizeof w);
    else
        std::memcpy(&w, d, f.Lunghezza);
    if ((w & f.Continuazione) != f.Atteso)
        return 0;
    cp = Decodifica(w, f);
    return f.Lunghezza;
}

} // namespace FONDA::RENDER::Utf8
