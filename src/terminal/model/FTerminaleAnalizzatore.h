#pragma once

#include "terminal/model/FTerminaleAzioni.h"
#include "terminal/model/FTerminaleParametri.h"

#include <cstddef>
#include <cstdint>

namespace FONDA::RENDER {

// The byte-level state machine of the terminal (DEC/ECMA-48 states): decodes UTF-8, splits
// C0 controls, escape and control sequences and control strings, and reports each to its
// FTerminaleAzioni. It never fails: unknown or malformed input is dropped by the rules below.
class FTerminaleAnalizzatore {
public:
    enum Fase : std::uint8_t {
        Terra = 0,
        Escape = 1,
        EscapeIntermedio = 2,
        CsiIngresso = 3,
        CsiParametro = 4,
        CsiIntermedio = 5,
        CsiIgnora = 6,
        StringaOsc = 7,
        StringaDcs = 8,
        StringaAltra = 9, // SOS, PM, APC
    };

    // Longest OSC string kept; further bytes are dropped.
    static constexpr int MassimoOsc = 8192;

    explicit FTerminaleAnalizzatore(FTerminaleAzioni& azioni) : azioni_(azioni) {}

    void Analizza(const std::uint8_t* dati, std::size_t n);
    Fase FaseAttuale() const { return fase_; }
    // Drops a sequence or a UTF-8 character left unfinished: the next byte starts afresh.
    void Ricomincia()
    {
        fase_ = Terra;
        escInStringa_ = false;
        utf8Attesi_ = 0;
        oscLunghezza_ = 0;
    }
    // With true every byte goes through the state table one at a time and every character is
    // printed on its own: the reference the fast paths are checked against (slow).
    void SoloRegole(bool attivo) { soloRegole_ = attivo; }

private:
    void Byte(std::uint8_t b);
    void InTerra(std::uint8_t b);
    void InEscape(std::uint8_t b);
    void InEscapeIntermedio(std::uint8_t b);
    void InCsi(std::uint8_t b);
    void InCsiIntermedio(std::uint8_t b);
    void InStringa(std::uint8_t b);
    void Utf8(std::uint8_t b);
    std::size_t TestoUtf8(const std::uint8_t* dati, std::size_t n);
    void FineStringa();
    void DispatchCsi(std::uint8_t finale);

    FTerminaleAzioni& azioni_;
    Fase fase_ = Terra;
    bool soloRegole_ = false;
    bool escInStringa_ = false;
    std::uint8_t intermedio_ = 0;
    std::uint8_t marcatore_ = 0;
    FTerminaleParametri parametri_;
    int utf8Attesi_ = 0;
    char32_t utf8Codice_ = 0;
    int oscLunghezza_ = 0;
    char osc_[MassimoOsc];
};

} // namespace FONDA::RENDER
