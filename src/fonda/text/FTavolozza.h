#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace FONDA::RENDER {

// The 256-colour palette of SGR 38;5 / 48;5, as 0xRRGGBB: 16 basic colours, then xterm's 6x6x6 cube
// (levels 0, 95, 135, ... 255) and its ramp of 24 greys from 8 to 238. The basic 16 are a choice of the
// user (a theme); the other 240 are the same everywhere.
class FTavolozza {
public:
    FTavolozza() = delete;

    using Base = std::array<std::uint32_t, 16>;
    using Tutta = std::array<std::uint32_t, 256>;

    // xterm's own basic colours.
    static constexpr Base BaseXterm = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD,
                                       0x00CDCD, 0xE5E5E5, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00,
                                       0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

    // The colour of an index (clamped to 0..255), with base for the first 16.
    static constexpr std::uint32_t Colore(int indice, const Base& base = BaseXterm)
    {
        indice = std::clamp(indice, 0, 255);
        if (indice < 16)
            return base[static_cast<std::size_t>(indice)];
        if (indice < 232) {
            const int i = indice - 16;
            return Livello(i / 36) << 16 | Livello(i / 6 % 6) << 8 | Livello(i % 6);
        }
        const auto g = static_cast<std::uint32_t>(8 + 10 * (indice - 232));
        return g << 16 | g << 8 | g;
    }

    static constexpr Tutta Con(const Base& base)
    {
        Tutta t{};
        for (int i = 0; i < 256; ++i)
            t[static_cast<std::size_t>(i)] = Colore(i, base);
        return t;
    }

private:
    static constexpr std::uint32_t Livello(int k) { return k == 0 ? 0u : static_cast<std::uint32_t>(55 + 40 * k); }
};

} // namespace FONDA::RENDER
