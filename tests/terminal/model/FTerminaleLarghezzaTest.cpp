// The width table against the C library's wcwidth, which the remote programs use to place the
// cursor: every code point assigned in both the C library and the table's Unicode must agree,
// but for the few deliberate differences listed here.

#include "terminal/model/FTerminaleLarghezza.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <string>

using FONDA::RENDER::FTerminaleLarghezza;

namespace {

struct Differenza {
    char32_t Da, A;
    int Nostra;
    const char* Perche;
};

// Regional indicators: the C library gives each one column, but a pair is one flag drawn as an
// emoji, so each letter takes two columns as the emoji presentation rule says.
constexpr Differenza Differenze[] = {
    {0x1F1E6, 0x1F1FF, 2, "indicatori regionali: una coppia e' una bandiera emoji"},
};

const Differenza* Voluta(char32_t cp)
{
    for (const auto& d : Differenze)
        if (cp >= d.Da && cp <= d.A)
            return &d;
    return nullptr;
}

std::string Esadecimale(char32_t cp)
{
    char testo[16];
    std::snprintf(testo, sizeof testo, "U+%04X", static_cast<unsigned>(cp));
    return testo;
}

} // namespace

#if defined(__unix__) || defined(__APPLE__)
TEST(Larghezza, UgualeAWcwidthPerOgniCodiceAssegnato)
{
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    ASSERT_EQ(::wcwidth(0x4E00), 2) << "the C library does not know UTF-8 widths in C.UTF-8";
    int confrontati = 0, diversi = 0;
    for (char32_t cp = 0; cp < 0x110000; ++cp) {
        const int attesa = ::wcwidth(static_cast<wchar_t>(cp));
        // -1: a control, or unassigned in the C library's Unicode; a code point this ICU does not
        // know yet (a C library of a later Unicode) has no width of ours to compare.
        if (attesa < 0 || u_charType(static_cast<UChar32>(cp)) == U_UNASSIGNED)
            continue;
        ++confrontati;
        const int nostra = FTerminaleLarghezza::Di(cp);
        if (const auto* d = Voluta(cp)) {
            EXPECT_EQ(nostra, d->Nostra) << Esadecimale(cp) << ": " << d->Perche;
            continue;
        }
        if (nostra != attesa && ++diversi <= 40)
            ADD_FAILURE() << Esadecimale(cp) << ": " << nostra << " columns, wcwidth " << attesa;
    }
    EXPECT_EQ(diversi, 0);
    EXPECT_GT(confrontati, 140000) << "too few code points compared";
    std::setlocale(LC_CTYPE, "C");
}
#endif

// Scripts of Unicode 13 and 14 that remote programs already print two columns wide, the marks of
// wide scripts that join instead, and the characters that show although they are format or
// conjoining characters.
TEST(Larghezza, ScrittureRecentiEUnioni)
{
    const struct {
        char32_t Cp;
        int Larghezza;
        bool Unisce;
    } casi[] = {
        {0x16FF0, 2, false}, {0x16FF1, 2, false}, {0x18B00, 2, false}, {0x18CD5, 2, false},
        {0x18D00, 2, false}, {0x18D08, 2, false}, {0x1AFF0, 2, false}, {0x1AFFE, 2, false},
        {0x4DC0, 2, false},  {0x302A, 0, true},   {0x3099, 0, true},   {0x16FE4, 0, true},
        {0xD7B0, 0, true},   {0xD7FB, 0, true},   {0x0600, 1, false},  {0x110BD, 1, false},
        {0x4E00, 2, false},  {0x1F600, 2, false}, {0x1F1E6, 2, false}, {0x0301, 0, true},
        {0x200B, 0, false},  {0x00AD, 1, false},  {0x1F3FB, 2, true},  {0x20000, 2, false},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(FTerminaleLarghezza::Di(c.Cp), c.Larghezza) << Esadecimale(c.Cp);
        EXPECT_EQ(FTerminaleLarghezza::SiUnisce(c.Cp), c.Unisce) << Esadecimale(c.Cp);
        EXPECT_EQ(FTerminaleLarghezza::Classe(c.Cp) & 3, c.Larghezza) << Esadecimale(c.Cp);
    }
}
