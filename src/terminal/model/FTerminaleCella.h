#pragma once

#include "terminal/model/FTerminaleStile.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace FONDA::RENDER {

// The style of a cell in the packed form the cells keep; computed once per printed run.
struct FStileImpacchettato {
    std::uint32_t A = 0; // attribute bits 0-7 in bits 24-31
    std::uint32_t B = 0; // foreground, attribute bits 8-9 in bits 26-27, link bits 0-3 in bits 28-31
    std::uint32_t C = 0; // background, link bits 4-9 in bits 26-31

    static constexpr std::uint32_t ColoreDiSerie = 1u << 25;
    static constexpr std::uint32_t ColoreDiretto = 1u << 24;

    static constexpr std::uint32_t Colore(std::int32_t codice)
    {
        if (codice < 0)
            return ColoreDiSerie;
        if (codice > 0xFFFFFF)
            return ColoreDiretto | (static_cast<std::uint32_t>(codice) & 0xFFFFFFu);
        return static_cast<std::uint32_t>(codice);
    }
    static constexpr std::int32_t Codice(std::uint32_t colore)
    {
        colore &= 0x3FFFFFFu;
        if (colore & ColoreDiSerie)
            return -1;
        if (colore & ColoreDiretto)
            return static_cast<std::int32_t>(0x01000000u | (colore & 0xFFFFFFu));
        return static_cast<std::int32_t>(colore);
    }

    static constexpr FStileImpacchettato Da(const FTerminaleStile& s)
    {
        // Ten attributes exist: bits 10-15 of Attributi are not kept.
        const std::uint32_t attr = s.Attributi;
        const std::uint32_t link = s.Collegamento & FTerminaleStile::MassimoCollegamento;
        return {(attr & 0xFFu) << 24, Colore(s.PrimoPiano) | ((attr >> 8) & 0x3u) << 26 | (link & 0xFu) << 28,
                Colore(s.Sfondo) | (link >> 4) << 26};
    }
};

// One grid cell in 12 bytes: a code point inline (or the index of a grapheme cluster kept
// by its row), the width and the style. Colour codes are kept in their canonical form:
// any negative code reads back as -1 and a direct colour as 0x01RRGGBB, which draw the same.
// The text of a cluster cell is read through its row (FTerminaleRiga::Carattere).
class FTerminaleCella {
public:
    constexpr FTerminaleCella() = default;

    static constexpr FTerminaleCella Vuota(const FTerminaleStile& stile)
    {
        return Crea(0, 1, FStileImpacchettato::Da(stile));
    }
    static constexpr FTerminaleCella Crea(char32_t cp, int larghezza, const FStileImpacchettato& s)
    {
        FTerminaleCella c;
        c.a_ = (static_cast<std::uint32_t>(cp) & MascheraCodice) |
               (static_cast<std::uint32_t>(larghezza) & 3u) << 21 | s.A;
        c.b_ = s.B;
        c.c_ = s.C;
        return c;
    }

    // 1 normal, 2 left half of a wide character, 0 the right half that continues it.
    constexpr int Larghezza() const { return static_cast<int>((a_ >> 21) & 3u); }
    // True when the cell shows nothing ("" as its text).
    constexpr bool EVuota() const { return (a_ & (MascheraCodice | BitGrappolo)) == 0; }
    // True when the text is a cluster kept by the row; CodicePunto is then its index there.
    constexpr bool Grappolo() const { return (a_ & BitGrappolo) != 0; }
    // The single code point of the cell (0 when empty).
    constexpr char32_t CodicePunto() const { return a_ & MascheraCodice; }

    constexpr FTerminaleStile Stile() const
    {
        FTerminaleStile s;
        s.PrimoPiano = FStileImpacchettato::Codice(b_);
        s.Sfondo = FStileImpacchettato::Codice(c_);
        s.Attributi = static_cast<std::uint16_t>((a_ >> 24) | ((b_ >> 26) & 0x3u) << 8);
        s.Collegamento = static_cast<std::uint16_t>((b_ >> 28) | (c_ >> 26) << 4);
        return s;
    }
    constexpr bool StessoStile(const FTerminaleCella& o) const
    {
        return (a_ & 0xFF000000u) == (o.a_ & 0xFF000000u) && b_ == o.b_ && c_ == o.c_;
    }

    constexpr void ImpostaLarghezza(int larghezza)
    {
        a_ = (a_ & ~(3u << 21)) | (static_cast<std::uint32_t>(larghezza) & 3u) << 21;
    }
    constexpr void ImpostaGrappolo(std::uint32_t indice)
    {
        a_ = (a_ & ~MascheraCodice) | (indice & MascheraCodice) | BitGrappolo;
    }

    friend constexpr bool operator==(const FTerminaleCella&, const FTerminaleCella&) = default;

    // The cell split in its text part (code point or cluster index, width, cluster flag: the
    // low 24 bits) and its style, and put back together: the compact rows keep them apart.
    constexpr std::uint32_t Testa() const { return a_ & 0x00FFFFFFu; }
    constexpr FStileImpacchettato Impacchettato() const { return {a_ & 0xFF000000u, b_, c_}; }
    static constexpr FTerminaleCella DaParti(std::uint32_t testa, const FStileImpacchettato& s)
    {
        FTerminaleCella c;
        c.a_ = (testa & 0x00FFFFFFu) | s.A;
        c.b_ = s.B;
        c.c_ = s.C;
        return c;
    }

    // Bulk writes word by word (a plain struct fill compiles to a slow byte shuffle here).
    static void Riempi(FTerminaleCella* celle, std::size_t n, const FTerminaleCella& valore)
    {
        const std::uint32_t a = valore.a_, b = valore.b_, c = valore.c_;
        for (std::size_t i = 0; i < n; ++i) {
            celle[i].a_ = a;
            celle[i].b_ = b;
            celle[i].c_ = c;
        }
    }
    // Printable ASCII bytes of width 1 in one style.
    static void ScriviAscii(FTerminaleCella* celle, const char* testo, std::size_t n, const FStileImpacchettato& s)
    {
        const std::uint32_t a = (1u << 21) | s.A;
        for (std::size_t i = 0; i < n; ++i) {
            celle[i].a_ = a | static_cast<unsigned char>(testo[i]);
            celle[i].b_ = s.B;
            celle[i].c_ = s.C;
        }
    }

private:
    static constexpr std::uint32_t MascheraCodice = 0x1FFFFFu;
    static constexpr std::uint32_t BitGrappolo = 1u << 23;

    std::uint32_t a_ = 1u << 21; // code point (21 bits), width (2), cluster flag (1), attributes 0-7
    std::uint32_t b_ = FStileImpacchettato::ColoreDiSerie;
    std::uint32_t c_ = FStileImpacchettato::ColoreDiSerie;
};

static_assert(sizeof(FTerminaleCella) == 12, "a cell must stay 12 bytes");
static_assert(std::is_trivially_copyable_v<FTerminaleCella> && std::is_trivially_destructible_v<FTerminaleCella>,
              "rows keep cells in raw storage");

} // namespace FONDA::RENDER
