#pragma once

#include <cstdint>

namespace FONDA::RENDER {

// Display width of a code point and whether it joins the previous cell, from ranges generated at
// build time from ICU by the C library's wcwidth rules (tools/larghezze).
class FTerminaleLarghezza {
public:
    FTerminaleLarghezza() = delete;

    // 0, 1 or 2 columns.
    static int Di(char32_t cp);
    // True when the code point is added to the previous cell instead of printed.
    static bool SiUnisce(char32_t cp);
    static constexpr bool Regionale(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
    // Di (bits 0-1), SiUnisce (BitUnisce), Regionale (BitRegionale) and width 0 (BitZero)
    // in one look-up, for the printing path.
    static int Classe(char32_t cp) { return cp < FineTabella ? Tabella()[cp] : ClasseFuoriTabella(cp); }
    static constexpr int BitUnisce = 4;
    static constexpr int BitRegionale = 8;
    static constexpr int BitZero = 16;
    // The code point lies in one of the wide ranges.
    static bool DentroLarghi(char32_t cp);
    // The Unicode version the ranges were generated from.
    static const char* VersioneUnicode();

    // The classes of the first two planes, computed once, for loops that look up many code
    // points: Tabella()[cp] equals Classe(cp) below FineTabella.
    static constexpr char32_t FineTabella = 0x20000;
    static const std::uint8_t* Tabella()
    {
        static const std::uint8_t* const tabella = Costruisci();
        return tabella;
    }

private:
    static const std::uint8_t* Costruisci();
    static int ClasseFuoriTabella(char32_t cp);
};

} // namespace FONDA::RENDER
