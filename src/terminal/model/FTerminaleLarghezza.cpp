#include "terminal/model/FTerminaleLarghezza.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace FONDA::RENDER {

namespace {

struct Intervallo {
    char32_t Da, A;
};

// Wide (East Asian wide, fullwidth, emoji presentation) and zero-width ranges, sorted, inclusive:
// generated at build time from ICU (tools/larghezze) by the C library's wcwidth rules.
#include "FTerminaleLarghezzaDati.inc"

bool Dentro(const Intervallo* inizio, const Intervallo* fine, char32_t cp)
{
    const auto it = std::upper_bound(inizio, fine, cp, [](char32_t v, const Intervallo& r) { return v < r.Da; });
    return it != inizio && cp <= (it - 1)->A;
}

int Calcola(char32_t cp)
{
    if (cp < 32 || (cp >= 127 && cp < 160))
        return 0;
    if (cp < 0x300)
        return 1;
    if (FTerminaleLarghezza::DentroLarghi(cp))
        return 2;
    return Dentro(std::begin(Zero), std::end(Zero), cp) ? 0 : 1;
}

bool CalcolaUnione(char32_t cp, int larghezza)
{
    // Skin tones lie in a wide range, so they have width 2 and must be accepted before the width
    // test below turns them away.
    if (cp >= 0x1F3FB && cp <= 0x1F3FF)
        return true;
    if (cp < 0x300 || larghezza != 0)
        return false;
    // The zero width space takes no column but is not added to the previous cell either.
    return cp != 0x200B;
}

int CalcolaClasse(char32_t cp)
{
    const int w = Calcola(cp);
    // U+0301 gives 0 + 4 + 16 = 20, a skin tone 2 + 4 = 6 and a regional indicator 2 + 8 = 10.
    return w | (CalcolaUnione(cp, w) ? FTerminaleLarghezza::BitUnisce : 0) |
           (FTerminaleLarghezza::Regionale(cp) ? FTerminaleLarghezza::BitRegionale : 0) |
           (w == 0 ? FTerminaleLarghezza::BitZero : 0);
}

} // namespace

bool FTerminaleLarghezza::DentroLarghi(char32_t cp)
{
    return Dentro(std::begin(Larghi), std::end(Larghi), cp);
}

const std::uint8_t* FTerminaleLarghezza::Costruisci()
{
    // Lives as long as the program: a table of 128 KiB shared by every model.
    static std::unique_ptr<std::uint8_t[]> t = std::make_unique<std::uint8_t[]>(FineTabella);
    // Runs while the static in Tabella is being initialised, so nothing called from here may use
    // Classe, Di or SiUnisce for these code points: that would enter the same initialisation
    // again.
    for (char32_t cp = 0; cp < FineTabella; ++cp)
        t[cp] = static_cast<std::uint8_t>(CalcolaClasse(cp));
    return t.get();
}

const char* FTerminaleLarghezza::VersioneUnicode()
{
    return ::FONDA::RENDER::VersioneUnicode;
}

int FTerminaleLarghezza::ClasseFuoriTabella(char32_t cp)
{
    return CalcolaClasse(cp);
}

int FTerminaleLarghezza::Di(char32_t cp)
{
    return Classe(cp) & 3;
}

bool FTerminaleLarghezza::SiUnisce(char32_t cp)
{
    return (Classe(cp) & BitUnisce) != 0;
}

} // namespace FONDA::RENDER
