// Printing: wrapping, wide characters, combining marks, clusters, character sets.
#include "Sequenze.h"

#include <gtest/gtest.h>

#include <random>

using namespace Nivara::Test;

namespace {

// 中 E4 B8 AD, ❤ E2 9D A4, VS16 EF B8 8F, regional indicators I T F, 👨 ZWJ 👩, 👍 🏽.
#define ZHONG "\xE4\xB8\xAD"
// These are macros because they must join with neighbouring literals, as in "e" ACUTO. Ending a
// literal also ends its hex escape, which would otherwise swallow a following digit or letter from
// a to f.
#define CUORE "\xE2\x9D\xA4"
#define VS16 "\xEF\xB8\x8F"
#define RI_I "\xF0\x9F\x87\xAE"
#define RI_T "\xF0\x9F\x87\xB9"
#define RI_F "\xF0\x9F\x87\xAB"
#define UOMO "\xF0\x9F\x91\xA8"
#define ZWJ "\xE2\x80\x8D"
#define DONNA "\xF0\x9F\x91\xA9"
#define POLLICE "\xF0\x9F\x91\x8D"
#define TONO "\xF0\x9F\x8F\xBD"
#define ACUTO "\xCC\x81"

// Positions inside the sequences count from 1, the expected cursor from 0. In the first row 'a'
// fills column 9 and leaves a wrap pending, 'b' goes to row 1 column 0 and 'c' to column 1, so the
// cursor ends at 1,2. A cursor with its wrap pending still reads as the last column, not as 10.
const CasoSchermo casi[] = {
    {"a capo automatico", 10, 3, "CSI 1;10H abc", "         a|bc|", 1, 2},
    {"a capo sul margine basso scorre", 10, 3, "CSI 3;10H abc", "|         a|bc", 2, 2},
    {"senza a capo automatico si sovrascrive l'ultima colonna", 10, 3, "CSI ?7l CSI 1;9H abcd", "        ad||", 0, 9},
    {"largo nell'ultima colonna senza a capo: scartato", 10, 3, "CSI ?7l CSI 1;10H " ZHONG, "||", 0, 9},
    {"largo nell'ultima colonna va a capo", 10, 3, "CSI 1;10H " ZHONG, "|" ZHONG "|", 1, 2},
    {"largo nelle ultime due colonne", 10, 3, "CSI 1;9H " ZHONG "x", "        " ZHONG "|x|", 1, 1},
    {"sovrascrivere la metà destra svuota la sinistra", 10, 3, ZHONG "CSI 1;2H x", " x||", 0, 2},
    {"sovrascrivere la metà sinistra svuota la destra", 10, 3, ZHONG "CSI 1;1H x", "x||", 0, 1},
    {"segno combinante", 10, 3, "e" ACUTO, "e" ACUTO "||", 0, 1},
    {"combinante dopo un controllo è scartato", 10, 3, "e CR " ACUTO, "e||", 0, 0},
    {"combinante dopo una sequenza è scartato", 10, 3, "e CSI m " ACUTO, "e||", 0, 1},
    {"selettore di presentazione allarga", 10, 3, CUORE VS16 "x", CUORE VS16 "x||", 0, 3},
    {"due indicatori regionali, poi un terzo", 10, 3, RI_I RI_T RI_F, RI_I RI_T RI_F "||", 0, 4},
    {"ZWJ unisce il carattere seguente", 10, 3, UOMO ZWJ DONNA "x", UOMO ZWJ DONNA "x||", 0, 3},
    {"tono della pelle si unisce", 10, 3, POLLICE TONO, POLLICE TONO "||", 0, 2},
    {"spazio di larghezza zero scartato", 10, 3, "a\xE2\x80\x8B" "b", "ab||", 0, 2},
    {"grafica DEC in G0", 10, 3, "ESC ( 0 qx ESC ( B q", "\xE2\x94\x80\xE2\x94\x82q||", 0, 3},
    {"grafica DEC in G1 con SO e SI", 10, 3, "ESC ) 0 \x0e q \x0f q", "\xE2\x94\x80q||", 0, 2},
    {"modo inserimento", 10, 3, "abc CR CSI 4h x", "xabc||", 0, 1},
    {"inserimento su una metà destra", 10, 3, "a" ZHONG "b CSI 1;3H CSI 4h x", "a x b||", 0, 3},
    {"inserimento che spinge un largo oltre il bordo", 10, 3, "CSI 1;9H " ZHONG "CSI 1;1H CSI 4h x", "x||", 0, 1},
    {"REP ripete l'ultimo carattere", 10, 3, "a CSI 3b", "aaaa||", 0, 4},
    {"REP prima di ogni stampa ripete uno spazio", 10, 3, "CSI 3b x", "   x||", 0, 4},
    {"REP limitato alla griglia", 4, 2, "a CSI 99999b", "aaaa|a", 1, 1},
    {"UTF-8 non valido diventa U+FFFD", 10, 3, "\xA9", "\xEF\xBF\xBD||", 0, 1},
    {"UTF-8 interrotto da ASCII", 10, 3, "\xC3" "A", "A||", 0, 1},
    {"tabulazione", 10, 3, "a HT b", "a       b||", 0, 9},
    {"tabulazione oltre l'ultima ferma", 10, 3, "HT HT HT b", "         b||", 0, 9},
    {"BS in colonna 0", 10, 3, "BS BS a", "a||", 0, 1},
    {"CR dopo un a capo sospeso", 10, 3, "CSI 1;10H a CR b", "b        a||", 0, 1},
    {"un movimento del cursore annulla l'a capo sospeso", 10, 3, "CSI 1;10H a CSI D b", "        ba||", 0, 9},
    {"CHA annulla l'a capo sospeso", 10, 3, "CSI 1;10H a CSI 10G b", "         b||", 0, 9},
};

class Stampa : public testing::TestWithParam<CasoSchermo> {};

TEST_P(Stampa, Schermo)
{
    // An empty text means a match; otherwise the text tells what differs and shows up in the
    // failure message.
    EXPECT_EQ(Verifica(GetParam()), QString());
}

// Tests are numbered by position in the table, so a row inserted in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Casi, Stampa, testing::ValuesIn(casi));

TEST(StampaDettagli, ACapoSegnaLaRigaComeContinua)
{
    Terminale t(10, 3);
    t << "CSI 1;10H abc";
    // The flag sits on the row the text runs out of, not on the one it runs into.
    EXPECT_TRUE(t.t->Schermo()[0]->Continua);
    EXPECT_FALSE(t.t->Schermo()[1]->Continua);
    EXPECT_FALSE(t.t->ACapoSospeso());
    t << "CSI 2;10H z";
    // 'z' fills the last column of row 1; the wrap waits for the next printed character.
    EXPECT_TRUE(t.t->ACapoSospeso());
}

TEST(StampaDettagli, CelleLargheECombinanti)
{
    Terminale t(10, 3);
    t << ZHONG "e" ACUTO CUORE VS16;
    EXPECT_EQ(t.Cella(0, 0).Larghezza(), 2);
    // The right half of a wide character has width 0 and no text of its own: the character is
    // stored in the left half.
    EXPECT_EQ(t.Cella(0, 1).Larghezza(), 0);
    EXPECT_EQ(t.Carattere(0, 1), QString());
    EXPECT_EQ(t.Carattere(0, 2), QString::fromUtf8("e" ACUTO));
    EXPECT_EQ(t.Cella(0, 2).Larghezza(), 1);
    EXPECT_EQ(t.Carattere(0, 3), QString::fromUtf8(CUORE VS16));
    EXPECT_EQ(t.Cella(0, 3).Larghezza(), 2);
    // Widths add up to the cursor column: 2 for the ideogram, 1 for the accented letter, 2 for the
    // heart widened by its selector.
    EXPECT_EQ(t.t->CursoreColonna, 5);
}

TEST(StampaDettagli, ILoStileVaNellaCella)
{
    Terminale t;
    t << "CSI 31;1;4m x";
    const auto stile = t.Cella(0, 0).Stile();
    // 31 selects palette entry 31 - 30 = 1. Bold only sets its attribute bit and does not turn the
    // index into the bright 9.
    EXPECT_EQ(stile.PrimoPiano, 1);
    // -1 marks a background that no sequence has set.
    EXPECT_EQ(stile.Sfondo, -1);
    EXPECT_EQ(stile.Attributi, FONDA::RENDER::FTerminaleStile::Grassetto | FONDA::RENDER::FTerminaleStile::Sottolineato);
}

TEST(StampaDettagli, UnGrappoloSiFermaA32PuntiDiCodice)
{
    Terminale t(10, 3);
    std::string s = "e";
    for (int i = 0; i < 40; ++i)
        s += ACUTO;
    t << s + "x";
    const QString g = t.Carattere(0, 0);
    // Of 41 code points, the letter and 31 accents are kept and 9 accents dropped. size() counts
    // UTF-16 units, which equal code points here because these characters lie in the BMP.
    EXPECT_EQ(g.size(), 32);
    EXPECT_EQ(t.Carattere(0, 1), QStringLiteral("x"));
    // A joiner past the cap still glues the character after it to the (full) cell.
    std::string z = "\x1b[2;1H" UOMO;
    // One man and 20 pairs make 41 code points. The cap falls right after the joiner of the 16th
    // pair: 1 + 15 * 2 + 1 = 32.
    for (int i = 0; i < 20; ++i)
        z += ZWJ DONNA;
    t << z + "y";
    // These emoji take two UTF-16 units each, so size() on the string would not give code points.
    EXPECT_EQ(t.Carattere(1, 0).toUcs4().size(), 32);
    // Column 2 shows that the characters past the cap opened no cells: the cluster still covers
    // columns 0 and 1.
    EXPECT_EQ(t.Carattere(1, 2), QStringLiteral("y"));
}

TEST(StampaDettagli, IlTestoDiUnaRigaLasciaLeMetàDestreEToglieGliSpaziFinali)
{
    Terminale t(10, 1);
    // Columns: 'a' 0, the ideogram 1 and 2, blanks 3 and 4, 'b' 5, blanks 6 to 8. The inner blanks
    // stay, while printed trailing ones are trimmed like cells never written.
    t << "a" ZHONG "SP SP b SP SP SP";
    EXPECT_EQ(t.Riga(0), QString::fromUtf8("a" ZHONG "  b"));
}

// The printable-ASCII runs take a fast path; fed one byte at a time the same bytes take the
// general path. Both must leave the same grid.
TEST(StampaDettagli, TuttoInsiemeOUnByteAllaVoltaDannoLoStessoSchermo)
{
    // Seq drops the blanks, so the words reach the model run together and wrap at column 10
    // regardless of word limits.
    const QByteArray dati = Seq("ciao mondo, questa riga va a capo " ZHONG " e" ACUTO " CSI 7;9H" ZHONG "xyz"
                                " CSI 1;5H CSI 4h ins CSI 4l CSI 3;9H" ZHONG "CSI 3;8H ab " UOMO ZWJ "q"
                                " ESC(0 lqk ESC(B CSI ?7l CSI 5;1H 0123456789012345 CSI ?7h CSI 31m fine");
    Terminale intero(10, 8), aByte(10, 8);
    aByte.t->AnalisiDiRiferimento(true);
    intero.Bytes(dati);
    // This cuts escape sequences and UTF-8 characters between calls, so the parser has to keep its
    // state from one Ricevi to the next.
    for (char c : dati)
        aByte.Bytes(QByteArray(1, c));
    EXPECT_EQ(intero.Schermata(), aByte.Schermata());
    EXPECT_EQ(intero.t->CursoreRiga, aByte.t->CursoreRiga);
    EXPECT_EQ(intero.t->CursoreColonna, aByte.t->CursoreColonna);
    // Cells are compared too, because Schermata holds only text without trailing blanks and could
    // not reveal a difference in style.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 10; ++c)
            EXPECT_EQ(intero.Cella(r, c), aByte.Cella(r, c)) << r << "," << c;
    EXPECT_EQ(Invarianti(*intero.t), QString());
}

// Random bytes rich in sequence syntax, fed whole through the fast paths (runs of text,
// parameters, sequence starts) and in random pieces through the reference rules: both must
// leave the same grid, answers and titles.
TEST(StampaDettagli, PezziCasualiDannoLoStessoSchermo)
{
    // Single bytes build broken and nested sequences, while the complete ones make modes and
    // colours come up often. \xC3 and \xA9 are invalid alone but form a valid character when drawn
    // in that order.
    const std::string alfabeto[] = {"\x1b", "[", "]", "(", ")", "0", "1", "2", "5", "9", ";", ":", "?", ">", "$",
                                    " ", "m", "H", "J", "K", "@", "P", "r", "h", "l", "b", "\x07", "\x08", "\r",
                                    "\n", "\t", "\x18", "\x7f", "a", "Z", "\xC3\xA9", "\xE4\xB8\xAD", "\xCC\x81",
                                    "\xF0\x9F\x91\xA8", "\xE2\x80\x8D", "\xEF\xB8\x8F", "\xC3", "\xA9", "\xFF",
                                    "\x1b[", "\x1b[38;2;1;2;3m", "\x1b[?1049h", "\x1b[4h", "\x1b]0;t\x07"};
    // For a given seed mt19937 yields the same numbers everywhere, and the modulo avoids the
    // standard distributions, whose results differ between libraries. A failing round can thus be
    // repeated, but an added draw or alphabet entry changes the rounds.
    std::mt19937 caso(2024);
    for (int prova = 0; prova < 200; ++prova) {
        std::string dati;
        for (int i = 0; i < 400; ++i)
            dati += alfabeto[caso() % std::size(alfabeto)];
        Terminale intero(12, 5, 20), aPezzi(12, 5, 20);
        aPezzi.t->AnalisiDiRiferimento(true);
        intero.Bytes(QByteArray::fromStdString(dati));
        for (std::size_t i = 0; i < dati.size();) {
            // Pieces are 1 to 7 bytes long; the minimum trims the last one, so the loop ends
            // exactly at the end of the data.
            const std::size_t n = std::min<std::size_t>(1 + caso() % 7, dati.size() - i);
            aPezzi.Bytes(QByteArray::fromStdString(dati.substr(i, n)));
            i += n;
        }
        ASSERT_EQ(intero.Schermata(), aPezzi.Schermata()) << prova;
        ASSERT_EQ(intero.t->CursoreRiga, aPezzi.t->CursoreRiga) << prova;
        ASSERT_EQ(intero.t->CursoreColonna, aPezzi.t->CursoreColonna) << prova;
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 12; ++c)
                ASSERT_EQ(intero.Cella(r, c), aPezzi.Cella(r, c)) << prova << ": " << r << "," << c;
        // The recorded lists must agree in number, order and content of the answers; Risposte()
        // would join them and hide how they were split.
        ASSERT_EQ(intero.risposte, aPezzi.risposte) << prova;
        ASSERT_EQ(intero.t->Titolo, aPezzi.t->Titolo) << prova;
        ASSERT_EQ(Invarianti(*intero.t), QString()) << prova;
    }
}

// Runs of UTF-8 text and whole parameter strings take fast paths that decode a block at once,
// print a run in one loop and join marks inside it; the reference rules take the same bytes
// one at a time. Each case is followed by bytes that change nothing, so the blocks see it whole.
TEST(StampaDettagli, CorseVelociComeLeRegole)
{
    const std::string pieno(20, 'x');
    const std::string molti = [] {
        std::string s = "\x1b[";
        for (int i = 0; i < 40; ++i)
            s += "1;";
        return s + "31mq";
    }();
    const std::string casi[] = {
        // text runs crossing the right margin, with and without automatic wrap
        "ab" ZHONG "\xC3\xA0\xC3\xA8\xC3\xAC\xC3\xB2\xC3\xB9\xC3\xA0\xC3\xA8\xC3\xAC\xC3\xB2\xC3\xB9" ZHONG ZHONG "z",
        "\x1b[?7lab\xC3\xA0\xC3\xA8\xC3\xAC\xC3\xB2\xC3\xB9\xC3\xA0\xC3\xA8\xC3\xAC\xC3\xB2\xC3\xB9" ZHONG ZHONG "z",
        // insert mode
        "0123456789\x1b[1;3H\x1b[4h\xC3\xA0\xC3\xA9" ZHONG ZHONG "x\x1b[4l",
        // wide characters at the last column, with and without automatic wrap
        "123456789" ZHONG ZHONG "\xC3\xA9",
        "\x1b[?7l123456789" ZHONG "\xC3\xA9" ZHONG,
        "12345678" ZHONG ZHONG,
        // marks, skin tones, ZWJ sequences, flags and VS16 after and inside a run
        "\xC3\xA0" "e" ACUTO ACUTO "\xC3\xA8" POLLICE TONO UOMO ZWJ DONNA RI_I RI_T RI_F CUORE VS16 "\xC3\xB2" ZWJ ACUTO "w",
        "\xC3\xA0\xC3\xA8\xC3\xAC\xC3\xB2\xC3\xB9\xC3\xA0\xC3\xA8\xC3\xAC\xC3\xB2" "e" ACUTO ZWJ ZHONG TONO,
        "12345678" CUORE VS16 "a" ACUTO,
        UOMO ZWJ VS16 ZHONG ZWJ ZWJ "a" RI_I ACUTO RI_T,
        // text written over stored cells, wide halves among them
        ZHONG ZHONG ZHONG ZHONG "\x1b[1;2H\xC3\xA0\xC3\xA8" ZHONG "\xC3\xAC" ACUTO,
        // invalid UTF-8 in the middle of a run: truncated forms, stray continuations, overlong
        // forms, surrogates, bytes that start no form, a form cut by a control
        "\xC3\xA0\xC3\xA8\xC3(\xC3\xAC\xE4\xB8\xC3\xB2\xFF\xBF\xC3\xB9\xF0\x9F\x98\xC3\xB9\xED\xA0\x80x\xC0\xAFy"
        "\xE0\x80\x80\xF4\x90\x80\x80\xC3\xA9\xA9\xA9z\xC3\r\xA9",
        // parameters: empty, overlong, leading zeros, colon sub-parameters, too many, markers
        "\x1b[;1;;31;mA\x1b[1234567;32mB\x1b[0000031;000044mC\x1b[;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;7mD",
        "\x1b[38:2::10:20:30mA\x1b[38:5:100;48;5;200mB\x1b[4:3;58:2:1:2:3mC\x1b[38;2;1;2mD\x1b[48;5mE",
        "\x1b[38;2;300;1000;99999mA\x1b[48;5;256;38;5;4095;1;000007mB\x1b[100;97;22;49;39;105;91mC",
        "\x1b[31;1:2;4mA\x1b[?25;1mB\x1b[1;31;1000000000000mC\x1b[38;2;300;1000;2000000mD\x1b[m" + molti,
        "\x1b[1;31m" + pieno + "\x1b[7;1H\x1b[2J\x1b[5;5H" ZHONG "\x1b[0;39;49;90;100;22mr",
    };
    for (const std::string& caso : casi) {
        const QByteArray dati = QByteArray::fromStdString(caso + std::string(48, '\0'));
        Terminale intero(10, 4, 20), aByte(10, 4, 20);
        aByte.t->AnalisiDiRiferimento(true);
        intero.Bytes(dati);
        for (char c : dati)
            aByte.Bytes(QByteArray(1, c));
        const QString nome = QString::fromUtf8(caso.data(), static_cast<qsizetype>(caso.size()));
        ASSERT_EQ(intero.Schermata(), aByte.Schermata()) << nome.toStdString();
        EXPECT_EQ(intero.t->CursoreRiga, aByte.t->CursoreRiga) << nome.toStdString();
        EXPECT_EQ(intero.t->CursoreColonna, aByte.t->CursoreColonna) << nome.toStdString();
        EXPECT_EQ(intero.t->Stile, aByte.t->Stile) << nome.toStdString();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 10; ++c)
                EXPECT_EQ(intero.Cella(r, c), aByte.Cella(r, c)) << nome.toStdString() << ": " << r << "," << c;
        EXPECT_EQ(Invarianti(*intero.t), QString()) << nome.toStdString();
    }
}

// --- Text printed straight from its UTF-8 bytes (64 bytes of forms at a time) against the
// reference rules, which decode and print every byte on its own ---

// 𠀀 (past the first two planes, wide) and U+FFFD itself.
#define PIANO2 "\xF0\xA0\x80\x80"
#define SOSTITUTO "\xEF\xBF\xBD"

// Screen, scrollback, cursor and printing state of the two models: "" when they agree.
QString Differenza(const Terminale& a, const Terminale& b)
{
    using FONDA::RENDER::FTerminaleRiga;
    const auto righe = [](const FTerminaleRiga& x, const FTerminaleRiga& y, const QString& dove) -> QString {
        if (x.Lunghezza() != y.Lunghezza() || x.Continua != y.Continua)
            return dove + QStringLiteral(": lunghezza o continuazione");
        for (int c = 0; c < x.Lunghezza(); ++c)
            if (!(x.Cella(c) == y.Cella(c)) || x.Carattere(c) != y.Carattere(c))
                return dove + QStringLiteral(", colonna %1: %2 / %3").arg(c).arg(x.Carattere(c), y.Carattere(c));
        return QString();
    };
    if (a.t->RigheStorico() != b.t->RigheStorico())
        return QStringLiteral("righe nello storico: %1 / %2").arg(a.t->RigheStorico()).arg(b.t->RigheStorico());
    for (int r = 0; r < a.t->RigheStorico(); ++r)
        if (const QString d = righe(*a.t->RigaStorico(r), *b.t->RigaStorico(r), QStringLiteral("storico %1").arg(r));
            !d.isEmpty())
            return d;
    for (int r = 0; r < a.t->Schermo().Righe(); ++r)
        if (const QString d = righe(a.t->Schermo().Riga(r), b.t->Schermo().Riga(r), QStringLiteral("riga %1").arg(r));
            !d.isEmpty())
            return d;
    if (a.t->CursoreRiga != b.t->CursoreRiga || a.t->CursoreColonna != b.t->CursoreColonna)
        return QStringLiteral("cursore %1,%2 / %3,%4")
            .arg(a.t->CursoreRiga)
            .arg(a.t->CursoreColonna)
            .arg(b.t->CursoreRiga)
            .arg(b.t->CursoreColonna);
    return Invarianti(*a.t);
}

// What follows the case: a mark, a ZWJ and a character, a second regional indicator, written
// by both models after the case, shows that the state the case left (the last cell, a ZWJ or
// a first regional indicator pending, a pending wrap) is the same.
const std::string Seguito = ACUTO ZWJ "q" RI_T "\r\n" ZHONG "x";

void Confronta(const std::string& caso, const std::string& nome, int colonne, int righe, int storico)
{
    const QByteArray dati = QByteArray::fromStdString(caso + Seguito);
    Terminale veloce(colonne, righe, storico), regole(colonne, righe, storico);
    regole.t->AnalisiDiRiferimento(true);
    veloce.Bytes(dati);
    regole.Bytes(dati);
    EXPECT_EQ(Differenza(veloce, regole), QString()) << nome << " (" << colonne << " colonne)";
}

std::string Volte(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// Each case is long enough for whole windows of forms; each runs at 2, 10 and 80 columns.
TEST(StampaUtf8, FinestreDiFormeComeLeRegole)
{
    const struct {
        const char* nome;
        std::string testo;
    } casi[] = {
        {"larghi e stretti che vanno a capo", Volte(ZHONG "\xC3\xA0" "a" ZHONG ZHONG "\xCE\xB1", 30)},
        {"larghi che non entrano nell'ultima colonna", Volte("\xC3\xA0" ZHONG, 40) + Volte(ZHONG, 60)},
        {"segni, toni, ZWJ e bandiere dentro la corsa",
         Volte("\xC3\xA8" "e" ACUTO ACUTO POLLICE TONO UOMO ZWJ DONNA RI_I RI_T RI_I "a" ZHONG ZWJ ZWJ "b", 12)},
        {"selettore di presentazione nella corsa", Volte("\xC3\xB2" CUORE VS16 "z" CUORE VS16 VS16, 20)},
        {"caratteri oltre i primi due piani", Volte("\xC3\xB9" PIANO2 "y" PIANO2 ACUTO, 25)},
        {"primo indicatore regionale a fine riga", Volte("\xC3\xA0" RI_I, 50) + Volte(RI_I RI_T "\xC3\xA0", 20)},
        {"ZWJ come ultimo della riga", Volte("\xC3\xA0\xC3\xA0\xC3\xA0" ZWJ, 40)},
        {"segno all'inizio di una corsa dopo un controllo",
         Volte("\xC3\xA0\xC3\xA8\xC3\xAC\xC3\xB2\xC3\xB9\xC3\xA0\xC3\xA8\xC3\xAC\xC3\xB2\xC3\xB9\r\n" ACUTO, 12)},
        {"U+FFFD scritto e forme sbagliate nel mezzo",
         Volte("\xC3\xA0\xC3\xA8" SOSTITUTO "\xC3\xAC\xE4\xB8\xC3\xB2\xFF\xBF\xC3\xB9\xF0\x9F\x98\xC3\xB9\xED\xA0"
               "\x80x\xC0\xAFy\xE0\x80\x80\xF4\x90\x80\x80\xC3\xA9\xA9\xA9z\xC3\r\xA9",
               10)},
        {"forma seguita da una continuazione isolata", Volte("\xC3\xA0\xC3\xA8\xA9" ZHONG "\x80\x80" "ab", 30)},
        {"testo su celle già scritte",
         Volte(ZHONG, 30) + "\x1b[1;3H" + Volte("\xC3\xA0" ZHONG, 30) + "\x1b[2;1H\x1b[K" + Volte("\xC3\xA8", 50)},
        {"inserimento, grafica DEC, senza a capo automatico",
         "\x1b[4h" + Volte("\xC3\xA0" ZHONG, 30) + "\x1b[4l\x1b(0" + Volte("q\xC3\xA0", 40) + "\x1b(B\x1b[?7l" +
             Volte(ZHONG "\xC3\xA8", 40) + "\x1b[?7h"},
        {"stili diversi fra le corse", Volte("\x1b[31m\xC3\xA0" ZHONG "\xC3\xA8\x1b[1;44m" ZHONG ZHONG, 30)},
    };
    for (const auto& caso : casi)
        for (const int colonne : {2, 10, 80})
            Confronta(caso.testo, caso.nome, colonne, 4, 30);
}

// Random text of the pieces above, in random lengths and widths, across many rows.
TEST(StampaUtf8, TestoCasualeComeLeRegole)
{
    const std::string pezzi[] = {ZHONG,   "\xC3\xA0", "a",      " ",        PIANO2, CUORE,  VS16,   RI_I, RI_T,
                                 UOMO,    ZWJ,        DONNA,    POLLICE,    TONO,   ACUTO,  "\r\n", "\xC3",
                                 "\xA9",  SOSTITUTO,  "\x1b[H", "\x1b[31m", "\t",   "\x08", "\xCE\xB1"};
    std::mt19937 caso(19);
    for (int prova = 0; prova < 60; ++prova) {
        std::string dati;
        const int n = 50 + static_cast<int>(caso() % 1500);
        for (int i = 0; i < n; ++i) {
            const std::size_t k = caso() % std::size(pezzi);
            // Controls and malformed bytes seldom, so runs are long.
            if (k >= 15 && k <= 20 && caso() % 6 != 0)
                dati += ZHONG;
            else
                dati += pezzi[k];
        }
        const int colonne = 2 + static_cast<int>(caso() % 90);
        Confronta(dati, "prova " + std::to_string(prova), colonne, 2 + static_cast<int>(caso() % 6), 40);
    }
}

} // namespace
