#pragma once

#include "terminal/model/FTerminaleParametri.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace FONDA::RENDER {

// What the byte parser recognises, handed to whoever gives it meaning (the model, or a
// recorder in the tests). The parser knows nothing of the grid.
class FTerminaleAzioni {
public:
    virtual ~FTerminaleAzioni() = default;

    // A run of printable ASCII bytes (0x20 to 0x7E) in ground state.
    virtual void StampaAscii(const char* testo, std::size_t n) = 0;
    // A decoded code point (U+FFFD for malformed UTF-8).
    virtual void StampaCodice(char32_t cp) = 0;
    // A run of decoded code points (text mixing ASCII and UTF-8), in order; the same as
    // StampaCodice for each.
    virtual void StampaCodici(const char32_t* cp, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            StampaCodice(cp[i]);
    }
    // Text mixing printable ASCII and UTF-8 taken straight from its bytes, as far as the
    // receiver can: returns the bytes used, whole well-formed forms only, each printed as
    // StampaCodice would print its code point. 0 leaves them all to the decoder.
    virtual std::size_t StampaUtf8(const std::uint8_t* dati, std::size_t n)
    {
        (void)dati;
        (void)n;
        return 0;
    }
    // A C0 control other than ESC, CAN and SUB.
    virtual void Controllo(std::uint8_t c) = 0;
    // An escape sequence: the last intermediate byte (0 when none) and the final byte.
    virtual void Esc(std::uint8_t intermedio, std::uint8_t finale) = 0;
    // A control sequence: parameters, private marker ('?', '>', '<', '=' or 0), last
    // intermediate byte (0 when none) and final byte.
    virtual void Csi(const FTerminaleParametri& parametri, std::uint8_t marcatore, std::uint8_t intermedio,
                     std::uint8_t finale) = 0;
    // The decoded text of a finished OSC string.
    virtual void Osc(const QString& testo) = 0;
};

} // namespace FONDA::RENDER
