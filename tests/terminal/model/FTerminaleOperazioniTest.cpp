// Grid operations, scrolling, the scrollback, resizing and resets.
#include "Sequenze.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Nivara::Test;

namespace {

// A 5 x 4 screen filled with letters; the cursor ends at (3, 4) with a wrap pending.
#define PIENO "abcde CR LF fghij CR LF klmno CR LF pqrst "
// The same rows in the table's notation, for cases that must leave the grid unchanged. These are
// macros because PIENO has to join with the literal after it.
#define LETTERE "abcde|fghij|klmno|pqrst"

// Sizes are columns then rows; the expected cursor is row then column, counted from 0, while the
// sequences count from 1. Rows are separated by '|' and lose trailing blanks. After a character in
// the last column the cursor stays there with the wrap pending, as in "HPA e HPR", where b lands
// in column 4. Counts are cut to what fits: "CSI 5M" in a two-row region clears just those two
// rows. In origin mode positions are relative to the region and clamped to it, so row 9 of region
// 2-3 is its last row.
const CasoSchermo casi[] = {
    {"ICH", 5, 4, PIENO "CSI 1;2H CSI 2@", "a  bc|fghij|klmno|pqrst", 0, 1},
    {"DCH", 5, 4, PIENO "CSI 1;2H CSI 2P", "ade|fghij|klmno|pqrst", 0, 1},
    {"DCH oltre la fine", 5, 4, PIENO "CSI 1;2H CSI 99P", "a|fghij|klmno|pqrst", 0, 1},
    {"ECH", 5, 4, PIENO "CSI 1;2H CSI 2X", "a  de|fghij|klmno|pqrst", 0, 1},
    {"EL 0", 5, 4, PIENO "CSI 1;3H CSI K", "ab|fghij|klmno|pqrst", 0, 2},
    {"EL 1", 5, 4, PIENO "CSI 1;3H CSI 1K", "   de|fghij|klmno|pqrst", 0, 2},
    {"EL 2", 5, 4, PIENO "CSI 1;3H CSI 2K", "|fghij|klmno|pqrst", 0, 2},
    {"EL con modo sconosciuto", 5, 4, PIENO "CSI 1;3H CSI 7K", LETTERE, 0, 2},
    {"ED 0", 5, 4, PIENO "CSI 2;3H CSI J", "abcde|fg||", 1, 2},
    {"ED 1", 5, 4, PIENO "CSI 2;3H CSI 1J", "|   ij|klmno|pqrst", 1, 2},
    {"ED 2 lascia il cursore", 5, 4, PIENO "CSI 2;3H CSI 2J", "|||", 1, 2},
    {"ED con ? agisce come ED", 5, 4, PIENO "CSI 2;3H CSI ?2J", "|||", 1, 2},
    {"IL", 5, 4, PIENO "CSI 2;3H CSI L", "abcde||fghij|klmno", 1, 0},
    {"DL", 5, 4, PIENO "CSI 2;3H CSI M", "abcde|klmno|pqrst|", 1, 0},
    {"IL fuori dalla regione non fa nulla", 5, 4, PIENO "CSI 2;3r CSI 1;2H CSI L", LETTERE, 0, 1},
    {"IL dentro la regione", 5, 4, PIENO "CSI 2;3r CSI 2;1H CSI L", "abcde||fghij|pqrst", 1, 0},
    {"DL dentro la regione", 5, 4, PIENO "CSI 2;3r CSI 2;1H CSI 5M", "abcde|||pqrst", 1, 0},
    {"SU", 5, 4, PIENO "CSI 2S", "klmno|pqrst||", 3, 4},
    {"SD", 5, 4, PIENO "CSI 2T", "||abcde|fghij", 3, 4},
    {"SD con più parametri non fa nulla", 5, 4, PIENO "CSI 1;2;3;4;5T", LETTERE, 3, 4},
    {"SU nella regione", 5, 4, PIENO "CSI 2;3r CSI S", "abcde|klmno||pqrst", 0, 0},
    {"RI in cima scorre giù", 5, 4, PIENO "CSI H ESC M", "|abcde|fghij|klmno", 0, 0},
    {"IND sul margine basso", 5, 4, PIENO "CSI 1;2r CSI 2;1H ESC D", "fghij||klmno|pqrst", 1, 0},
    {"NEL", 5, 4, PIENO "CSI 1;3H ESC E", LETTERE, 1, 0},
    {"LF sotto la regione non scorre", 5, 4, PIENO "CSI 1;2r CSI 4;1H LF", LETTERE, 3, 0},
    {"CUU si ferma al margine alto", 5, 4, "CSI 2;3r CSI 3;1H CSI 9A", "|||", 1, 0},
    {"CUU da sopra la regione", 5, 4, "CSI 2;3r CSI 1;1H CSI 9A", "|||", 0, 0},
    {"CUD si ferma al margine basso", 5, 4, "CSI 2;3r CSI 2;1H CSI 9B", "|||", 2, 0},
    {"CUD da sotto la regione", 5, 4, "CSI 2;3r CSI 4;1H CSI 9B", "|||", 3, 0},
    {"CNL e CPL", 5, 4, "CSI 2;3H CSI E", "|||", 2, 0},
    {"CUF e CUB restano nella riga", 5, 4, "CSI 99C x CSI 99D y", "y   x|||", 0, 1},
    {"HPA e HPR", 5, 4, "CSI 3` a CSI 1a b", "  a b|||", 0, 5 - 1},
    {"VPA e VPR", 5, 4, "CSI 2d CSI 1e x", "||x|", 2, 1},
    {"DECSTBM con origine", 5, 4, "CSI ?6h CSI 2;3r CSI 1;1H x CSI 9;1H y", "|x|y|", 2, 1},
    {"DECSTBM 1;1 è lo schermo intero", 5, 4, "CSI 2;3r CSI 1;1r CSI 4;1H LF", "|||", 3, 0},
    {"DECSTBM 3;3 è ignorato", 5, 4, "CSI 3;3r CSI 4;5H", "|||", 3, 4},
    {"DECALN", 5, 4, "CSI 2;3H ESC # 8", "EEEEE|EEEEE|EEEEE|EEEEE", 0, 0},
    {"DECSC e DECRC", 5, 4, "CSI 2;3H ESC 7 CSI H ESC 8 x", "|  x||", 1, 3},
    {"SCOSC e SCORC", 5, 4, "CSI 2;3H CSI s CSI H CSI u x", "|  x||", 1, 3},
    {"DECRC senza salvataggio va all'origine", 5, 4, "CSI 2;3H ESC 8 x", "x|||", 0, 1},
    {"reset morbido", 5, 4, "CSI 2;3r CSI ?6h CSI !p CSI 1;1H x", "x|||", 0, 1},
    {"reset totale", 5, 4, PIENO "CSI 2;3r ESC c", "|||", 0, 0},
    {"schermo alternativo 1049", 5, 4, PIENO "CSI 2;3H CSI ?1049h x", "|  x||", 1, 3},
    {"ritorno da 1049", 5, 4, PIENO "CSI 2;3H CSI ?1049h x CSI 4;1H CSI ?1049l", LETTERE, 1, 2},
    {"47 non pulisce", 5, 4, "CSI ?47h ab CSI ?47l CSI ?47h", "ab|||", 0, 2},
    {"1047 pulisce all'uscita", 5, 4, "CSI ?1047h ab CSI ?1047l CSI ?47h", "|||", 0, 2},
    {"HTS e TBC", 10, 1, "CSI 3g CSI 1;4H ESC H CR HT a HT b", "   a     b", 0, 9},
    {"TBC 0 toglie solo la ferma del cursore", 20, 1, "CSI 1;9H CSI 0g CR HT x", "                x", 0, 17},
    {"CHT e CBT", 20, 1, "CSI 2I a CSI 1;20H CSI 2Z b", "        b       a", 0, 9},
};

class Operazioni : public testing::TestWithParam<CasoSchermo> {};

TEST_P(Operazioni, Schermo)
{
    // Verifica returns an empty string when the case holds; otherwise the text it returns appears
    // in the failure.
    EXPECT_EQ(Verifica(GetParam()), QString());
}

INSTANTIATE_TEST_SUITE_P(Casi, Operazioni, testing::ValuesIn(casi));

struct CasoCursore {
    std::string ingresso;
    int riga, colonna;
};

TEST(Cursore, CupSuUnoSchermo80x24)
{
    // A missing or zero coordinate counts as 1, and large ones stop at the last row or column. For
    // 1234567C the parser already caps the count at 123456.
    const CasoCursore casi[] = {{"CSI 5;10H", 4, 9}, {"CSI 99;999H", 23, 79}, {"CSI 0;0H", 0, 0},
                                {"CSI 1234567C", 0, 79}, {"CSI 5;10f", 4, 9}, {"CSI ;7H", 0, 6}};
    for (const auto& c : casi) {
        Terminale t;
        t << c.ingresso;
        EXPECT_EQ(t.t->CursoreRiga, c.riga) << c.ingresso;
        EXPECT_EQ(t.t->CursoreColonna, c.colonna) << c.ingresso;
    }
}

TEST(Cursore, IlSalvataggioRiportaStileEInsiemi)
{
    Terminale t(10, 3);
    t << "CSI 31m ESC ( 0 \x0e ESC 7 CSI 0m ESC ( B \x0f CSI H ESC 8 q";
    EXPECT_EQ(t.Carattere(0, 0), QStringLiteral("q"));  // G1 stayed ASCII, G1 was invoked
    // G1 becomes line drawing after the save, and the second ESC 8 must undo that. It also shows
    // that one save can be restored twice.
    t << "ESC ) 0 ESC 8 CSI 3;1H q";
    EXPECT_EQ(t.Carattere(2, 0), QStringLiteral("q"));
    Terminale u(10, 3);
    // Here G0 is the invoked set, so after the restore q is drawn as the line character U+2500, in
    // the saved red.
    u << "CSI 31m ESC ( 0 ESC 7 CSI 0m ESC ( B ESC 8 q";
    EXPECT_EQ(u.Carattere(0, 0), QString(QChar(0x2500)));
    EXPECT_EQ(u.Cella(0, 0).Stile().PrimoPiano, 1);
}

TEST(Cursore, OgniSchermoHaIlSuoSalvataggio)
{
    Terminale t(10, 5);
    // Mode 47 switches screens without touching either save, so row 1 belongs to the main screen
    // and row 3 to the alternate one.
    t << "CSI 2;2H ESC 7 CSI ?47h CSI 4;4H ESC 7 CSI ?47l ESC 8";
    EXPECT_EQ(t.t->CursoreRiga, 1);
    t << "CSI ?47h ESC 8";
    EXPECT_EQ(t.t->CursoreRiga, 3);
}

TEST(Storico, SiTagliaOgni257Righe)
{
    Terminale t(10, 3, 10);
    auto& m = *t.t;
    t << "CSI 3;1H";
    // The store may run 256 rows over the limit of 10 before it is cut, so ContaStorico reaches
    // 266 and the next row brings it back to 10. RigheStorico hides the surplus and stays at 10.
    for (int i = 1; i <= 266; ++i) {
        t << "LF";
        ASSERT_EQ(m.ContaStorico(), i);
        ASSERT_EQ(m.RigheStorico(), std::min(i, 10));
    }
    t << "LF";
    EXPECT_EQ(m.ContaStorico(), 10);
    EXPECT_EQ(m.RigheStorico(), 10);
}

TEST(Storico, RigaStoricoZeroÈLaDecimaPiùRecente)
{
    Terminale t(10, 1, 10);
    for (int i = 0; i < 300; ++i) {
        t << std::to_string(i) + " CR LF";
        if (i >= 10) {
            std::lock_guard lock(t.t->Blocco);
            // After line i the ten visible rows are i - 9 to i, oldest first; for i = 10 that is 1
            // to 10.
            ASSERT_EQ(t.t->RigaStorico(0)->Testo(), QString::number(i - 9)) << i;
            ASSERT_EQ(t.t->RigaStorico(9)->Testo(), QString::number(i));
        }
    }
    // By now 43 rows are stored (300 pushed, cut to 10 at the 267th), yet the index is bounded by
    // the ten visible ones.
    EXPECT_THROW(t.t->RigaStorico(10), std::out_of_range);
    EXPECT_THROW(t.t->RigaStorico(-1), std::out_of_range);
}

TEST(Storico, LaRigaCheScorreÈLaStessaRiga)
{
    Terminale t(10, 2, 10);
    t << "uno CR LF due";
    const FONDA::RENDER::FTerminaleRiga* prima = t.t->Schermo()[0].get();
    t << "CR LF";
    EXPECT_EQ(t.t->RigaStorico(0).get(), prima);
    EXPECT_EQ(t.t->Schermo()[0]->Testo(), QStringLiteral("due"));
}

TEST(Storico, SoloDallaCimaDelloSchermoPrincipale)
{
    // Rows scrolled out are lost here: the region starts below row 0 in the first and third case,
    // and the second runs on the alternate screen.
    const std::string casi[] = {"CSI 2;3r CSI 3;1H LF LF LF", "CSI ?1049h CSI 3;1H LF LF LF",
                                "CSI 2;3r CSI 2;1H CSI 5S"};
    for (const auto& c : casi) {
        Terminale t(10, 3, 10);
        t << c;
        EXPECT_EQ(t.t->ContaStorico(), 0) << c;
    }
    Terminale t(10, 3, 10);
    t << "CSI 1;2r CSI 2;1H LF"; // the bottom margin does not matter
    EXPECT_EQ(t.t->ContaStorico(), 1);
    Terminale senza(10, 3, 0);
    senza << "CSI 3;1H LF LF";
    EXPECT_EQ(senza.t->ContaStorico(), 0);
}

TEST(Storico, Ed3SvuotaLoStoricoEBastaIlResetLoTiene)
{
    Terminale t(10, 2, 10);
    t << "a CR LF b CR LF c";
    ASSERT_EQ(t.t->RigheStorico(), 1);
    // Values set from outside, which ESC c must keep along with the history.
    t.t->Tavolozza[3] = 0x123456;
    t.t->ColoreSfondo = 0x010203;
    t << "ESC c";
    EXPECT_EQ(t.t->RigheStorico(), 1);
    EXPECT_EQ(t.t->Tavolozza[3], 0x123456u);
    EXPECT_EQ(t.t->ColoreSfondo, 0x010203u);
    t << "x CSI 3J";
    EXPECT_EQ(t.t->RigheStorico(), 0);
    EXPECT_EQ(t.Riga(0), QStringLiteral("x"));
}

TEST(Ridimensiona, RestringereSpingeNelloStoricoLeRigheSopraIlCursore)
{
    Terminale t(80, 24, 100);
    for (int i = 0; i < 24; ++i)
        t << "CSI " + std::to_string(i + 1) + ";1H r" + std::to_string(i);
    // The cursor index is 20 and must fit in ten rows, so 20 - 9 = 11 rows go to the history and
    // r11 to r20 remain; r21 to r23, below the cursor, are dropped.
    t << "CSI 21;1H";
    t.t->Ridimensiona(80, 10);
    EXPECT_EQ(t.t->ContaStorico(), 11);
    EXPECT_EQ(t.t->CursoreRiga, 9);
    EXPECT_EQ(t.Riga(0), QStringLiteral("r11"));
    EXPECT_EQ(t.Riga(9), QStringLiteral("r20"));
    EXPECT_EQ(Invarianti(*t.t), QString());

    Terminale u(80, 24, 100);
    for (int i = 0; i < 24; ++i)
        u << "CSI " + std::to_string(i + 1) + ";1H r" + std::to_string(i);
    // Index 5 already fits, so nothing is pushed and r10 to r23 are cut from the bottom.
    u << "CSI 6;1H";
    u.t->Ridimensiona(80, 10);
    EXPECT_EQ(u.t->ContaStorico(), 0);
    EXPECT_EQ(u.t->CursoreRiga, 5);
    EXPECT_EQ(u.Riga(0), QStringLiteral("r0"));
    EXPECT_EQ(u.Riga(9), QStringLiteral("r9"));
}

TEST(Ridimensiona, LaGrigliaNonSuperaMaiIlLimite)
{
    Terminale t(80, 24, 10);
    t.t->Ridimensiona(218423, 30);
    EXPECT_EQ(t.t->Colonne(), FONDA::RENDER::FTerminale::MassimoColonne);
    EXPECT_EQ(t.t->Righe(), 30);
    t.t->Ridimensiona(100, 1 << 30);
    EXPECT_EQ(t.t->Colonne(), 100);
    EXPECT_EQ(t.t->Righe(), FONDA::RENDER::FTerminale::MassimoRighe);
    EXPECT_EQ(FONDA::RENDER::FTerminale::MassimoColonne, 1000);
    EXPECT_EQ(FONDA::RENDER::FTerminale::MassimoRighe, 500);
    EXPECT_EQ(Invarianti(*t.t), QString());
}

TEST(Ridimensiona, CrescereAggiungeCelleVuoteENonRiprendeLoStorico)
{
    Terminale t(4, 2, 10);
    t << "CSI 44m abcd CR LF efgh CR LF ijkl CSI 0m";
    ASSERT_EQ(t.t->RigheStorico(), 1);
    const auto modifiche = t.t->Modifiche.load();
    t.t->Ridimensiona(6, 4);
    EXPECT_EQ(t.t->Modifiche.load(), modifiche + 1);
    EXPECT_EQ(t.Schermata(), QStringLiteral("efgh|ijkl||"));
    EXPECT_EQ(t.t->RigheStorico(), 1);
    // Column 3 keeps the background of the printed text, while the added column 4 gets the default
    // style.
    EXPECT_EQ(t.Cella(0, 3).Stile().Sfondo, 4);
    EXPECT_EQ(t.Cella(0, 4).Stile(), FONDA::RENDER::FTerminaleStile{});
    EXPECT_EQ(t.t->MargineBasso(), 3);
    EXPECT_EQ(Invarianti(*t.t), QString());
    t.t->Ridimensiona(6, 4);
    EXPECT_EQ(t.t->Modifiche.load(), modifiche + 1); // same size: nothing happens
}

TEST(Ridimensiona, RestringereTagliaUnLargoEToglieContinua)
{
    Terminale t(6, 2);
    // The literal is split so that c and d are not read as part of the hex escape.
    t << "ab" "\xE4\xB8\xAD" "cdX"; // row 0 wraps: ab中cd + X on row 1
    ASSERT_TRUE(t.t->Schermo()[0]->Continua);
    // The cut at column 3 falls between the two halves of the wide character, so the half that
    // would remain is removed too. Continua is cleared because the shortened row no longer runs on
    // into the next one.
    t.t->Ridimensiona(3, 2);
    EXPECT_EQ(t.Riga(0), QStringLiteral("ab"));
    EXPECT_FALSE(t.t->Schermo()[0]->Continua);
    EXPECT_EQ(Invarianti(*t.t), QString());
}

TEST(Ridimensiona, MinimiEStatoRiportatoNeiLimiti)
{
    FONDA::RENDER::FTerminale piccolo(1, 0, -5);
    EXPECT_EQ(piccolo.Colonne(), 2);
    EXPECT_EQ(piccolo.Righe(), 1);
    EXPECT_EQ(piccolo.MassimoStorico(), 0);
    Terminale t(80, 24);
    t << "CSI 20;70H ESC 7 CSI 5;10r";
    t.t->Ridimensiona(1, 0);
    EXPECT_EQ(t.t->Colonne(), 2);
    EXPECT_EQ(t.t->Righe(), 1);
    EXPECT_EQ(t.t->MargineAlto(), 0);
    EXPECT_EQ(t.t->MargineBasso(), 0);
    t.t->Ridimensiona(80, 24);
    t << "ESC 8";
    EXPECT_EQ(t.t->CursoreRiga, 0);
    // The saved position was clamped to the 2 x 1 screen and is not recovered by growing back,
    // hence row 0, column 1.
    EXPECT_EQ(t.t->CursoreColonna, 1);
    // The default tab stops must reappear in the columns that were cut off and added again.
    EXPECT_EQ(t.t->Tabulazione(8), true);
}

TEST(Colori, ColoreDaETavolozza)
{
    FONDA::RENDER::FTerminale t(80, 24, 0);
    EXPECT_EQ(t.ColoreDa(-1, true), t.ColoreSfondo);
    EXPECT_EQ(t.ColoreDa(-1, false), t.ColoreTesto);
    EXPECT_EQ(t.ColoreDa(FONDA::RENDER::FTerminale::Rgb(0x12, 0x34, 0x56), false), 0x123456u);
    // 196 is 16 + 36 * 5: full red with no green or blue in the 6 x 6 x 6 colour cube.
    EXPECT_EQ(t.ColoreDa(196, false), 0xFF0000u);
    const auto p = FONDA::RENDER::FTerminale::TavolozzaDiSerie();
    EXPECT_EQ(p[1], 0xCD3131u);
    EXPECT_EQ(p[15], 0xFFFFFFu);
    EXPECT_EQ(p[16], 0x000000u);
    EXPECT_EQ(p[17], 0x00005Fu);
    EXPECT_EQ(p[231], 0xFFFFFFu);
    // The greys start at 8 and rise by 10, so entry 255 is 8 + 23 * 10 = 238, or EE.
    EXPECT_EQ(p[232], 0x080808u);
    EXPECT_EQ(p[255], 0xEEEEEEu);
}

TEST(Celle, LoStileSiConservaNellaCellaCompatta)
{
    using FONDA::RENDER::FTerminaleCella;
    using FONDA::RENDER::FTerminaleStile;
    // Every attribute there is (ten bits) and every bit of a hyperlink's id, beside any colour.
    const FTerminaleStile stili[] = {{-1, -1, 0}, {255, 0, 0x3FF, 0x3FF},
                                     {FONDA::RENDER::FTerminale::Rgb(1, 2, 3), 7, 0x3FF, 0x155},
                                     {0xFFFFFF, 0x01FFFFFF, 0x201, 0x2AA}, {-1, 0x01FFFFFF, 0, 1}};
    for (const auto& s : stili)
        EXPECT_EQ(FTerminaleCella::Vuota(s).Stile(), s);
    EXPECT_EQ(sizeof(FTerminaleCella), 12u);
}

TEST(Righe, LeCelleCancellatePrendonoLoSfondoCorrente)
{
    Terminale t(5, 2);
    t << "abcde CSI 41m CSI 1;2H CSI X CSI 2;1H CSI K";
    EXPECT_EQ(t.Cella(0, 1).Stile(), (FONDA::RENDER::FTerminaleStile{-1, 1, 0}));
    EXPECT_EQ(t.Cella(1, 4).Stile(), (FONDA::RENDER::FTerminaleStile{-1, 1, 0}));
    // A cell printed before the colour change and not erased must keep its own style.
    EXPECT_EQ(t.Cella(0, 2).Stile(), FONDA::RENDER::FTerminaleStile{});
}

} // namespace
