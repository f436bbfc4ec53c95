// Build-time generator of the terminal's width ranges from the ICU the build links, so that the
// table follows the Unicode of the system instead of a list typed by hand. Writes two sorted,
// inclusive range lists (wide, zero width) as C++ initialisers into the file named by argv[1].
//
// The rules are those of the C library's wcwidth: East Asian Wide/Fullwidth and emoji presentation
// take two columns; non-spacing and enclosing marks, format characters (but not the prepended
// concatenation marks, which show), the conjoining Hangul vowels and finals, the zero width
// space and the tag plane take none. Marks win over width: a combining mark of a wide script
// still joins the previous cell.

#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <vector>

namespace {

struct Intervallo {
    char32_t Da, A;
};

// Wide although ICU's East Asian width says otherwise, as the C library has them: the circled
// numbers on black squares and the hexagram block (wide in later Unicode); the emoji assigned
// after this ICU that the terminal already drew wide; the ideographic planes, assigned or not.
constexpr Intervallo LarghiAggiunti[] = {
    {0x3248, 0x324F},   {0x4DC0, 0x4DFF},   {0x1FA89, 0x1FA89}, {0x1FA8F, 0x1FA8F}, {0x1FABE, 0x1FABE},
    {0x1FAC6, 0x1FAC6}, {0x1FADC, 0x1FADC}, {0x1FADF, 0x1FADF}, {0x1FAE9, 0x1FAE9}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

bool Aggiunto(char32_t cp)
{
    for (const auto& r : LarghiAggiunti)
        if (cp >= r.Da && cp <= r.A)
            return true;
    return false;
}

bool Zero(char32_t cp)
{
    if (cp < 0x300)
        return false; // Latin-1: the soft hyphen shows, as in the C library
    if (cp == 0x200B || (cp >= 0xE0000 && cp <= 0xE0FFF))
        return true;
    const auto c = static_cast<UChar32>(cp);
    const auto hangul = u_getIntPropertyValue(c, UCHAR_HANGUL_SYLLABLE_TYPE);
    if (hangul == U_HST_VOWEL_JAMO || hangul == U_HST_TRAILING_JAMO)
        return true;
    const auto categoria = u_charType(c);
    if (categoria == U_NON_SPACING_MARK || categoria == U_ENCLOSING_MARK)
        return true;
    return categoria == U_FORMAT_CHAR && !u_hasBinaryProperty(c, UCHAR_PREPENDED_CONCATENATION_MARK);
}

bool Assegnato(char32_t cp)
{
    return u_charType(static_cast<UChar32>(cp)) != U_UNASSIGNED;
}

bool LargoAssegnato(char32_t cp)
{
    if (Aggiunto(cp))
        return true;
    const auto c = static_cast<UChar32>(cp);
    const auto larghezza = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return larghezza == U_EA_WIDE || larghezza == U_EA_FULLWIDTH || u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION);
}

// An unassigned code point takes the width of the assigned ones around it in its block, so that a
// character of a later Unicode in a wide block (a new ideograph, kana, radical) keeps the cursor
// where a newer remote program expects it. Computed once in two passes over the code space.
std::vector<bool> LarghiNonAssegnati()
{
    constexpr char32_t Fine = 0x110000;
    std::vector<int> prima(Fine, -1), dopo(Fine, -1); // width of the nearest assigned, same block
    const auto blocco = [](char32_t v) { return ublock_getCode(static_cast<UChar32>(v)); };
    int ultima = -1;
    for (char32_t cp = 0; cp < Fine; ++cp) {
        if (cp > 0 && blocco(cp) != blocco(cp - 1))
            ultima = -1;
        if (Assegnato(cp))
            ultima = LargoAssegnato(cp) ? 1 : 0;
        prima[cp] = ultima;
    }
    ultima = -1;
    for (char32_t cp = Fine; cp-- > 0;) {
        if (cp + 1 < Fine && blocco(cp) != blocco(cp + 1))
            ultima = -1;
        if (Assegnato(cp))
            ultima = LargoAssegnato(cp) ? 1 : 0;
        dopo[cp] = ultima;
    }
    std::vector<bool> larghi(Fine, false);
    for (char32_t cp = 0; cp < Fine; ++cp)
        larghi[cp] = blocco(cp) != UBLOCK_NO_BLOCK && (prima[cp] >= 0 || dopo[cp] >= 0) && prima[cp] != 0 &&
                     dopo[cp] != 0;
    return larghi;
}

bool Largo(char32_t cp)
{
    static const std::vector<bool> nonAssegnati = LarghiNonAssegnati();
    if (Assegnato(cp) || Aggiunto(cp))
        return LargoAssegnato(cp);
    return nonAssegnati[cp];
}

std::vector<Intervallo> Raccogli(bool (*dentro)(char32_t))
{
    std::vector<Intervallo> r;
    for (char32_t cp = 0x300; cp < 0x110000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        if (!dentro(cp))
            continue;
        if (!r.empty() && r.back().A + 1 == cp)
            r.back().A = cp;
        else
            r.push_back({cp, cp});
    }
    return r;
}

void Scrivi(std::FILE* f, const char* nome, const std::vector<Intervallo>& r)
{
    std::fprintf(f, "constexpr Intervallo %s[] = {\n", nome);
    for (const auto& i : r)
        std::fprintf(f, "    {0x%X, 0x%X},\n", static_cast<unsigned>(i.Da), static_cast<unsigned>(i.A));
    std::fprintf(f, "};\n");
}

bool ZeroNonLargo(char32_t cp)
{
    return Zero(cp);
}

bool LargoNonZero(char32_t cp)
{
    return Largo(cp) && !Zero(cp);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "w");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(f, "// Generated at build time from ICU %s (Unicode %s). Do not edit.\n", U_ICU_VERSION,
                 U_UNICODE_VERSION);
    std::fprintf(f, "constexpr const char* VersioneUnicode = \"%s\";\n", U_UNICODE_VERSION);
    Scrivi(f, "Larghi", Raccogli(LargoNonZero));
    Scrivi(f, "Zero", Raccogli(ZeroNonLargo));
    return std::fclose(f) == 0 ? 0 : 1;
}
