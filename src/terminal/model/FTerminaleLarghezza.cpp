/*
 * Works out how many columns a code point takes and whether it joins the cell before it, packed
 * into one class value. CalcolaClasse combines the width rules, the joining rule and the regional
 * flag. Costruisci runs it once for each code point below FineTabella, while higher ones are
 * computed again on each call. Di and SiUnisce just mask bits out of that class. The width rules
 * are tried in order and the first match wins, with the ICU category asked last.
 */
#include "terminal/model/FTerminaleLarghezza.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace FONDA::RENDER {

namespace {

struct Intervallo {
    char32_t Da, A;
};

// East Asian wide and emoji presentation ranges, sorted, inclusive.
constexpr Intervallo Larghi[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18AFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF},
    {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265},
    {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440},
    {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A},
    {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC},
    {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC},
    {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF},
    {0x1FA70, 0x1FA7C}, {0x1FA80, 0x1FA89}, {0x1FA8F, 0x1FAC6}, {0x1FACE, 0x1FADC}, {0x1FADF, 0x1FAE9},
    {0x1FAF0, 0x1FAF8}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};
// Catches an entry lost or doubled by an edit, but not a range out of order, which the binary
// search depends on.
static_assert(std::size(Larghi) == 98);

int Calcola(char32_t cp)
{
    if (cp < 32 || (cp >= 127 && cp < 160))
        return 0;
    // Answers Latin text before the table or ICU is asked, and keeps the soft hyphen U+00AD at one
    // column although its category is format.
    if (cp < 0x300)
        return 1;
    if (FTerminaleLarghezza::DentroLarghi(cp))
        return 2;
    // Hangul vowels and final consonants are letters to ICU, so they need their own rule to add no
    // column after a leading consonant, which is already wide.
    if ((cp >= 0x1160 && cp <= 0x11FF) || cp == 0x200B || (cp >= 0xE0000 && cp <= 0xE0FFF))
        return 0;
    // Surrogates and values past U+10FFFF never reach ICU and fall through to one column.
    if (cp < 0x110000 && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        const auto categoria = u_charType(static_cast<UChar32>(cp));
        if (categoria == U_NON_SPACING_MARK || categoria == U_ENCLOSING_MARK || categoria == U_FORMAT_CHAR)
            return 0;
    }
    return 1;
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
    // Finds the first range starting after cp, so only the one before it can hold cp. For 0x2330
    // that is 0x2329 to 0x232A, which ends too early. Below 0x1100 there is no range before.
    const auto it = std::upper_bound(std::begin(Larghi), std::end(Larghi), cp,
                                     [](char32_t v, const Intervallo& r) { return v < r.Da; });
    return it != std::begin(Larghi) && cp <= (it - 1)->A;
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
