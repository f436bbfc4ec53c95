// Colour changes before every character: the parser reads a whole parameter string at once,
// dispatches it and prints the one character after it on the spot, and SGR applies the
// extended colours straight from the values. The reference rules take the same bytes one at
// a time; whole or cut anywhere, the grid, the cursor and the drawing style must match.
#include "Sequenze.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Nivara::Test;

namespace {

#define ZHONG "\xE4\xB8\xAD"

std::string ColoriACarattere(int quanti, int primo)
{
    std::string s;
    for (int i = 0; i < quanti; ++i) {
        const int n = (primo + i * 37) % 256;
        s += "\x1b[38;5;" + std::to_string(n) + ";48;2;" + std::to_string((n * 7) % 256) + ";" +
             std::to_string((n * 13) % 256) + ";" + std::to_string(n / 3) + "m" + static_cast<char>('!' + n % 94);
    }
    return s;
}

void Confronta(const Terminale& a, const Terminale& b, int colonne, int righe, const std::string& nome)
{
    ASSERT_EQ(a.Schermata(), b.Schermata()) << nome;
    EXPECT_EQ(a.t->CursoreRiga, b.t->CursoreRiga) << nome;
    EXPECT_EQ(a.t->CursoreColonna, b.t->CursoreColonna) << nome;
    EXPECT_EQ(a.t->ACapoSospeso(), b.t->ACapoSospeso()) << nome;
    EXPECT_EQ(a.t->Stile, b.t->Stile) << nome;
    for (int r = 0; r < righe; ++r)
        for (int c = 0; c < colonne; ++c)
            ASSERT_EQ(a.Cella(r, c), b.Cella(r, c)) << nome << ": " << r << "," << c;
    EXPECT_EQ(Invarianti(*a.t), QString()) << nome;
}

TEST(SgrVeloce, ColoreACarattereComeLeRegoleInteroEDivisoOvunque)
{
    const std::string molti = [] {
        std::string s = "\x1b[";
        for (int i = 0; i < 40; ++i)
            s += std::to_string(30 + i % 8) + ";";
        return s + "1mq";
    }();
    const std::vector<std::string> casi = {
        // the dense stream, wrapping at the right margin and scrolling
        ColoriACarattere(40, 0) + "\r\n" + ColoriACarattere(30, 5),
        // single characters over stored cells, over both halves of wide characters, at the
        // last column with a wrap pending
        ZHONG ZHONG ZHONG ZHONG "\x1b[1;2H" + ColoriACarattere(3, 9) + "\x1b[1;9H" + ColoriACarattere(4, 2),
        "abcdefghij" + ColoriACarattere(2, 3) + "\x1b[2;10H" + ColoriACarattere(2, 4),
        // insert mode, special graphics, no automatic wrap, after a joiner
        "0123456789\x1b[1;3H\x1b[4h" + ColoriACarattere(3, 1) + "\x1b[4l",
        "\x1b(0" + ColoriACarattere(3, 100) + "\x1b(B" + ColoriACarattere(2, 101),
        "\x1b[?7l\x1b[1;8H" + ColoriACarattere(5, 7) + "\x1b[?7h",
        "\xF0\x9F\x91\xA8\xE2\x80\x8D" + ColoriACarattere(2, 11) + "e\xCC\x81",
        // parameters the block reader leaves to the byte-wise rules, or reads in part: empty,
        // overlong, leading zeros, colons, 38/48 with missing parts, more than the cap
        "\x1b[;38;5;;48;2;;;m" "a\x1b[38;5m" "b\x1b[48;2;1;2m" "c\x1b[38m" "d\x1b[38;2;1;2;3;4;5m" "e",
        "\x1b[38;5;1000;48;2;300;99999;1234567mA\x1b[000038;0005;00012mB\x1b[38;5;00255;48;5;0256mC",
        "\x1b[38:5:100;48:2::1:2:3mA\x1b[38;5:7mB\x1b[4:3;58:2:1:2:3;38:2:9:8:7mC\x1b[48:5mD",
        molti + ColoriACarattere(2, 50),
        "\x1b[1;2;3;4;5;7;8;9;21;53;38;5;9;48;2;1;2;3mA\x1b[22;23;24;25;27;28;29;39;49;55;0mB",
        "\x1b[?38;5;1mA\x1b[38;5;1$mB\x1b[38;5;1 mC\x1b[>38;5mD",
    };
    constexpr int Colonne = 10, Righe = 4;
    for (const std::string& caso : casi) {
        // Followed by enough bytes that change nothing for the block reader to see it whole.
        const std::string dati = caso + std::string(48, '\0');
        Terminale riferimento(Colonne, Righe, 20);
        riferimento.t->AnalisiDiRiferimento(true);
        riferimento.Bytes(QByteArray::fromStdString(dati));
        Terminale intero(Colonne, Righe, 20);
        intero.Bytes(QByteArray::fromStdString(dati));
        Confronta(intero, riferimento, Colonne, Righe, caso);
        for (std::size_t k = 1; k < caso.size(); ++k) {
            Terminale diviso(Colonne, Righe, 20);
            diviso.Bytes(QByteArray::fromStdString(dati.substr(0, k)));
            diviso.Bytes(QByteArray::fromStdString(dati.substr(k)));
            Confronta(diviso, riferimento, Colonne, Righe, caso + " cut at " + std::to_string(k));
        }
    }
}

} // namespace
