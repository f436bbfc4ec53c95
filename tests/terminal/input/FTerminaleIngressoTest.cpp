/*
 * Checks the bytes a terminal sends to its peer for keys, typed text, pastes, mouse events, focus
 * changes and wheel turns. Tables pair an input with its expected bytes, and a set of mode
 * switches, filled in by the test, selects between encodings or silences a report. The encoder is
 * called through static functions that receive those modes where they matter, so a case depends on
 * nothing left by an earlier one. Wheel handling has two stages: a delta becomes steps, and the
 * steps become a number of reports.
 */
#include "terminal/input/FTerminaleIngresso.h"

#include <gtest/gtest.h>

#include <QString>

#include <limits>

namespace FONDA::RENDER {
namespace {

using T = FTerminaleTasto;
using M = FTerminaleMouse;
using I = FTerminaleIngresso;

// Both sides of a comparison pass through here, so a failure shows readable pairs such as 1B 5B 41
// instead of raw control bytes.
std::string Hex(const QByteArray& b)
{
    return b.toHex(' ').toUpper().toStdString();
}

// One key press: the key, its modifiers, the two terminal modes that affect keys, and the bytes
// expected. The name serves only the failure message.
struct CasoTasto {
    const char* Nome;
    T Tasto;
    bool Shift, Ctrl, Alt;
    bool Applicazione, NuovaRiga;
    QByteArray Atteso;
};

TEST(FTerminaleIngresso, TastiSpeciali)
{
    // A modified cursor key carries 1 plus Shift 1, Alt 2 and Ctrl 4: Ctrl+Alt gives 7, all three
    // give 8. Application mode turns ESC [ into ESC O for plain arrows, Inizio and Fine, but a
    // modifier brings back the ESC [ 1;n form. F1 and F4 use ESC O in either mode. For Indietro,
    // Invio, Tab and Esc, Alt instead puts an ESC in front.
    const CasoTasto casi[] = {
        {"Su", T::Su, false, false, false, false, false, "\x1B[A"},
        {"Su applicazione", T::Su, false, false, false, true, false, "\x1BOA"},
        {"Shift+Su", T::Su, true, false, false, false, false, "\x1B[1;2A"},
        {"Shift+Su applicazione", T::Su, true, false, false, true, false, "\x1B[1;2A"},
        {"Ctrl+Alt+Su", T::Su, false, true, true, false, false, "\x1B[1;7A"},
        {"Ctrl+Shift+Alt+Sinistra", T::Sinistra, true, true, true, false, false, "\x1B[1;8D"},
        {"Giu", T::Giu, false, false, false, false, false, "\x1B[B"},
        {"Destra applicazione", T::Destra, false, false, false, true, false, "\x1BOC"},
        {"Inizio", T::Inizio, false, false, false, false, false, "\x1B[H"},
        {"Fine applicazione", T::Fine, false, false, false, true, false, "\x1BOF"},
        {"Ctrl+Fine", T::Fine, false, true, false, false, false, "\x1B[1;5F"},
        {"PagSu", T::PagSu, false, false, false, true, false, "\x1B[5~"},
        {"Alt+PagGiu", T::PagGiu, false, false, true, false, false, "\x1B[6;3~"},
        {"Ins", T::Ins, false, false, false, false, false, "\x1B[2~"},
        {"Canc", T::Canc, false, false, false, false, false, "\x1B[3~"},
        {"F1", T::F1, false, false, false, false, false, "\x1BOP"},
        {"F4", T::F4, false, false, false, true, false, "\x1BOS"},
        {"Ctrl+F1", T::F1, false, true, false, false, false, "\x1B[1;5P"},
        {"F5", T::F5, false, false, false, false, false, "\x1B[15~"},
        {"Shift+F5", T::F5, true, false, false, false, false, "\x1B[15;2~"},
        {"F6", T::F6, false, false, false, false, false, "\x1B[17~"},
        {"F11", T::F11, false, false, false, false, false, "\x1B[23~"},
        {"F12", T::F12, false, false, false, false, false, "\x1B[24~"},
        {"Indietro", T::Indietro, false, false, false, false, false, "\x7F"},
        {"Ctrl+Indietro", T::Indietro, false, true, false, false, false, "\x08"},
        {"Alt+Indietro", T::Indietro, false, false, true, false, false, "\x1B\x7F"},
        {"Ctrl+Alt+Indietro", T::Indietro, false, true, true, false, false, "\x1B\x08"},
        {"Invio", T::Invio, false, false, false, false, false, "\r"},
        {"Invio NuovaRiga", T::Invio, false, false, false, false, true, "\r\n"},
        {"Alt+Invio", T::Invio, false, false, true, false, false, "\x1B\r"},
        {"Shift+Ctrl+Invio", T::Invio, true, true, false, false, false, "\r"},
        {"Tab", T::Tab, false, false, false, false, false, "\t"},
        {"Shift+Tab", T::Tab, true, false, false, false, false, "\x1B[Z"},
        {"Ctrl+Shift+Tab", T::Tab, true, true, false, false, false, "\x1B[Z"},
        {"Alt+Tab", T::Tab, false, false, true, false, false, "\x1B\t"},
        {"Ctrl+Tab", T::Tab, false, true, false, false, false, "\t"},
        {"Esc", T::Esc, false, false, false, false, false, "\x1B"},
        {"Alt+Esc", T::Esc, false, false, true, false, false, "\x1B\x1B"},
        {"Shift+Ctrl+Esc", T::Esc, true, true, false, false, false, "\x1B"},
    };
    for (const auto& c : casi) {
        // Fresh modes for each row, so a switch set by one case cannot leak into the next.
        FModiIngresso modi;
        modi.TastiApplicazione = c.Applicazione;
        modi.NuovaRiga = c.NuovaRiga;
        EXPECT_EQ(Hex(I::Tasto(modi, c.Tasto, c.Shift, c.Ctrl, c.Alt)), Hex(c.Atteso)) << c.Nome;
    }
}

TEST(FTerminaleIngresso, TestoConCtrlEAlt)
{
    struct Caso {
        QString Testo;
        bool Ctrl, Alt;
        QByteArray Atteso;
    };
    // Ctrl keeps the low five bits of a letter, so c (63) and C (43) both mean 03. The digit 2
    // stands in for @ and / for _, while 1 and texts longer than one character pass unchanged. Alt
    // adds its ESC after that step: Ctrl+Alt+c is 1B 03. Expected zero bytes are built with a
    // count, because a literal would end at the zero and give an empty array.
    const Caso casi[] = {
        {"a", true, false, "\x01"},
        {"c", true, false, "\x03"},
        {"z", true, false, "\x1A"},
        {"A", true, false, "\x01"},
        {"@", true, false, QByteArray(1, '\0')},
        {"[", true, false, "\x1B"},
        {"\\", true, false, "\x1C"},
        {"]", true, false, "\x1D"},
        {"_", true, false, "\x1F"},
        {" ", true, false, QByteArray(1, '\0')},
        {"2", true, false, QByteArray(1, '\0')},
        {"/", true, false, "\x1F"},
        {"1", true, false, "1"},
        {"ab", true, false, "ab"},
        {"x", false, true, "\x1B" "x"},
        {"c", true, true, "\x1B\x03"},
        {QString::fromUtf8("é"), false, true, "\x1B\xC3\xA9"},
        {QString::fromUtf8("€"), false, false, "\xE2\x82\xAC"},
    };
    for (const auto& c : casi)
        EXPECT_EQ(Hex(I::Testo(c.Testo, c.Ctrl, c.Alt)), Hex(c.Atteso)) << c.Testo.toStdString();
}

TEST(FTerminaleIngresso, Incolla)
{
    FModiIngresso modi;
    // CR LF counts as one line end and a lone LF also becomes CR. In the next case the text splits
    // into CR, CR LF and LF, hence three CRs. Outside brackets an ESC in the text is kept.
    EXPECT_EQ(I::Incolla(modi, "a\r\nb\nc"), QByteArray("a\rb\rc"));
    EXPECT_EQ(I::Incolla(modi, "\r\r\n\n"), QByteArray("\r\r\r"));
    EXPECT_EQ(I::Incolla(modi, "x\x1By"), QByteArray("x\x1By"));

    // Bracketed: an ESC inside the text must not be able to close the bracket early.
    modi.IncollaDelimitato = true;
    // Only the ESC is dropped; the "[201~" after it stays as harmless-looking plain text, and line
    // ends are still converted inside the brackets.
    EXPECT_EQ(I::Incolla(modi, QString::fromUtf8("é\x1B[201~\r\nrm")),
              QByteArray("\x1B[200~\xC3\xA9[201~\rrm\x1B[201~"));
    // An empty paste still sends both markers.
    EXPECT_EQ(I::Incolla(modi, ""), QByteArray("\x1B[200~\x1B[201~"));
}

// Row and column count from zero, while the reports count from one and put the column first. A
// button of -1 means none is held.
struct CasoMouse {
    const char* Nome;
    int Modo;
    bool Sgr;
    M Tipo;
    int Pulsante, Riga, Colonna;
    bool Shift, Ctrl, Alt;
    QByteArray Atteso;
};

TEST(FTerminaleIngresso, Mouse)
{
    // The button code adds 4 for Shift, 8 for Alt, 16 for Ctrl and 32 for motion; the wheel starts
    // at 64. Right with Ctrl is 2 + 16 = 18, and motion without a button is 3 + 32 = 35. The older
    // form adds 32 to each value and must fit a byte: column 222 gives 222 + 1 + 32 = FF, and 223
    // sends nothing. The SGR form writes decimals, so it has no such limit, and ends in m on
    // release.
    const CasoMouse casi[] = {
        {"spento", 0, false, M::Premuto, 0, 0, 0, false, false, false, ""},
        {"spento sgr", 0, true, M::Premuto, 0, 0, 0, false, false, false, ""},
        {"1000 premuto", 1000, false, M::Premuto, 0, 0, 0, false, false, false, "\x1B[M\x20\x21\x21"},
        {"1000 rilasciato", 1000, false, M::Rilasciato, 0, 0, 0, false, false, false, "\x1B[M\x23\x21\x21"},
        {"1006 premuto", 1000, true, M::Premuto, 0, 0, 0, false, false, false, "\x1B[<0;1;1M"},
        {"1006 rilasciato", 1000, true, M::Rilasciato, 0, 0, 0, false, false, false, "\x1B[<0;1;1m"},
        {"1006 rilasciato destro", 1000, true, M::Rilasciato, 2, 4, 9, false, false, false, "\x1B[<2;10;5m"},
        {"colonna 230", 1000, false, M::Premuto, 0, 0, 230, false, false, false, ""},
        {"riga 223", 1000, false, M::Premuto, 0, 223, 0, false, false, false, ""},
        {"colonna 222", 1000, false, M::Premuto, 0, 0, 222, false, false, false, "\x1B[M\x20\xFF\x21"},
        {"colonna 230 sgr", 1000, true, M::Premuto, 0, 0, 230, false, false, false, "\x1B[<0;231;1M"},
        {"1000 mosso", 1000, true, M::Mosso, 0, 0, 0, false, false, false, ""},
        {"1002 mosso senza pulsante", 1002, true, M::Mosso, -1, 0, 0, false, false, false, ""},
        {"1002 mosso sinistro", 1002, true, M::Mosso, 0, 2, 3, false, false, false, "\x1B[<32;4;3M"},
        {"1003 mosso senza pulsante", 1003, false, M::Mosso, -1, 0, 0, false, false, false, "\x1B[M\x43\x21\x21"},
        {"1003 mosso sgr", 1003, true, M::Mosso, -1, 0, 0, false, false, false, "\x1B[<35;1;1M"},
        {"destro ctrl sgr", 1000, true, M::Premuto, 2, 6, 7, false, true, false, "\x1B[<18;8;7M"},
        {"medio", 1000, true, M::Premuto, 1, 0, 0, false, false, false, "\x1B[<1;1;1M"},
        {"pulsante oltre 2", 1000, true, M::Premuto, 5, 0, 0, false, false, false, "\x1B[<2;1;1M"},
        {"nessun pulsante", 1000, true, M::Premuto, -1, 0, 0, false, false, false, "\x1B[<0;1;1M"},
        {"modificatori", 1000, true, M::Premuto, 0, 0, 0, true, true, true, "\x1B[<28;1;1M"},
        {"rotella su", 1000, false, M::RotellaSu, 0, 0, 0, false, false, false, "\x1B[M\x60\x21\x21"},
        {"rotella giu sgr", 1000, true, M::RotellaGiu, 0, 1, 1, false, false, false, "\x1B[<65;2;2M"},
    };
    for (const auto& c : casi) {
        FModiIngresso modi;
        // Mode 1000 reports no motion, 1002 reports it only with a button held, and 1003 reports
        // it without one too. Mode 0 is silent whatever the SGR switch says.
        modi.ModoMouse = c.Modo;
        modi.MouseSgr = c.Sgr;
        EXPECT_EQ(Hex(I::Mouse(modi, c.Tipo, c.Pulsante, c.Riga, c.Colonna, c.Shift, c.Ctrl, c.Alt)), Hex(c.Atteso))
            << c.Nome;
    }
}

TEST(FTerminaleIngresso, Fuoco)
{
    FModiIngresso modi;
    // Focus reports are off in default modes, and then both directions must yield nothing.
    EXPECT_TRUE(I::Fuoco(modi, true).isEmpty());
    EXPECT_TRUE(I::Fuoco(modi, false).isEmpty());
    modi.SegnalaFuoco = true;
    EXPECT_EQ(I::Fuoco(modi, true), QByteArray("\x1B[I"));
    EXPECT_EQ(I::Fuoco(modi, false), QByteArray("\x1B[O"));
}

TEST(FTerminaleIngresso, Rotella)
{
    struct Caso {
        double Delta;
        int Passi, Segnalazioni;
    };
    // Steps are three times the delta, rounded with ties to even: 0.5 gives 1.5 and so 2. Reports
    // are half the steps, rounded up and without sign: 3 steps make 2 reports, 6 make 3.
    const Caso casi[] = {
        {1.0, 3, 2},     // one notch: two reports
        {-1.0, -3, 2},
        {0.0, 0, 0},
        {0.1, 0, 0},     // 0.3 rounds to nothing
        {0.5 / 3, 0, 0}, // 0.5: tie to even, nothing
        {0.5, 2, 1},     // 1.5: tie to even
        {2.5 / 3, 2, 1}, // 2.5: tie to even
        {2.0, 6, 3},
        {-0.5, -2, 1},
    };
    for (const auto& c : casi) {
        const int passi = I::PassiRotella(c.Delta);
        EXPECT_EQ(passi, c.Passi) << c.Delta;
        EXPECT_EQ(I::SegnalazioniRotella(passi), c.Segnalazioni) << c.Delta;
    }
    // Converting NaN or an oversized double straight to int is undefined in C++. NaN must count as
    // no movement, and a huge delta must keep its direction; its exact step count is left open.
    EXPECT_EQ(I::PassiRotella(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_GT(I::PassiRotella(1e300), 0);
}

} // namespace
} // namespace FONDA::RENDER
