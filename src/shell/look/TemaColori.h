#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace Nivara {

// One terminal colour theme: the terminal's default colours, its 16 ANSI colours and the accent
// the windows take from it. Colours are 0xRRGGBB.
struct TemaColori {
    QString Nome;
    std::uint32_t Sfondo = 0;
    std::uint32_t Testo = 0;
    std::array<std::uint32_t, 16> Ansi{};
    // "#RRGGBB", or none for the program's own accent of that variant.
    std::optional<QString> AccentoChiaro;
    std::optional<QString> AccentoScuro;

    bool operator==(const TemaColori&) const = default;
};

} // namespace Nivara
