#pragma once

#include <QHashFunctions>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace FONDA::RENDER {

// Colours and attributes of one cell. Colour codes: -1 default, 0..255 palette index,
// 0x01000000 | 0xRRGGBB a direct colour.
struct FTerminaleStile {
    enum Attributo : std::uint16_t {
        Grassetto = 0x001,
        Attenuato = 0x002,
        Corsivo = 0x004,
        Sottolineato = 0x008,
        Lampeggiante = 0x010,
        Inverso = 0x020,
        Nascosto = 0x040,
        Barrato = 0x080,
        DoppiaSottolineatura = 0x100,
        Sopralineato = 0x200,
    };

    std::int32_t PrimoPiano = -1;
    std::int32_t Sfondo = -1;
    std::uint16_t Attributi = 0;
    // The hyperlink a remote program put on the text (OSC 8): an index into the model's table of link
    // targets, 0 for none; at most MassimoCollegamento. It travels with the cell like a colour.
    std::uint16_t Collegamento = 0;
    static constexpr std::uint16_t MassimoCollegamento = 0x3FF;

    friend constexpr bool operator==(const FTerminaleStile&, const FTerminaleStile&) = default;

    // True when at least one bit of the mask is set: Ha(Grassetto | Corsivo) also holds for a
    // style with Corsivo alone.
    constexpr bool Ha(std::uint16_t bit) const { return (Attributi & bit) != 0; }

    std::size_t Hash() const
    {
        std::size_t h = std::hash<std::int32_t>{}(PrimoPiano);
        h ^= std::hash<std::int32_t>{}(Sfondo) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= std::hash<std::uint16_t>{}(Attributi) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= std::hash<std::uint16_t>{}(Collegamento) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

inline size_t qHash(const FTerminaleStile& stile, size_t seed = 0) noexcept
{
    return qHashMulti(seed, stile.PrimoPiano, stile.Sfondo, stile.Attributi, stile.Collegamento);
}

} // namespace FONDA::RENDER

template <>
struct std::hash<FONDA::RENDER::FTerminaleStile> {
    std::size_t operator()(const FONDA::RENDER::FTerminaleStile& s) const noexcept { return s.Hash(); }
};
