// Selecting with the mouse and the selected text.
#include "VistaProva.h"

#include "terminal/view/FTerminaleScelta.h"

using FONDA::RENDER::FTerminaleScelta;
using FONDA::RENDER::FTerminaleVista;
using Nivara::Test::VistaProva;

class VistaScelta : public VistaProva {};

TEST_F(VistaScelta, TrascinareSceglieUnClicNo)
{
    FTerminaleVista& v = Vista(20, 4, 100);
    v.Terminale().Ricevi("ciao mondo\r\nseconda");
    Premi(0, 5);
    Muovi(1, 2, Qt::LeftButton);
    EXPECT_TRUE(v.HaScelta());
    Rilascia(1, 2);
    EXPECT_EQ(v.TestoScelto(), "mondo\nsec");
    // Dragging backwards gives the same text.
    Premi(1, 2);
    Muovi(0, 5, Qt::LeftButton);
    Rilascia(0, 5);
    EXPECT_EQ(v.TestoScelto(), "mondo\nsec");

    Premi(0, 1);
    EXPECT_FALSE(v.HaScelta()); // a press alone is no selection yet
    Rilascia(0, 1);
    EXPECT_FALSE(v.HaScelta());
    EXPECT_EQ(v.TestoScelto(), "");
}

TEST_F(VistaScelta, DoppioClicSceglieLaParola)
{
    struct Caso {
        const char* Riga;
        int Colonna;
        const char* Parola;
    };
    const Caso casi[] = {
        {"vedi path/to-file.txt:12 qui", 9, "path/to-file.txt:12"},
        {"vedi path/to-file.txt:12 qui", 5, "path/to-file.txt:12"},
        {"due parole", 3, "due parole"}, // the space between: both words and the space
        {"a = b", 2, "="},                // a cell that is no word, between blanks: just itself
        {"a=b", 1, "a=b"},                // ... and between words it joins them
        {"àèìòù_42 x", 2, "àèìòù_42"},
        {"x", 0, "x"},
    };
    FTerminaleVista& v = Vista(30, 3, 0);
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Riga);
        v.Terminale().Ricevi("\x1b[2J\x1b[H");
        v.Terminale().Ricevi(caso.Riga);
        Doppio(0, caso.Colonna);
        EXPECT_TRUE(v.HaScelta());
        EXPECT_EQ(v.TestoScelto(), caso.Parola);
    }
}

TEST_F(VistaScelta, RigheAndateACapoSiUnisconoIBordiSiTolgono)
{
    FTerminaleVista& v = Vista(10, 4, 0, false);
    // Row 0 wraps into row 1; row 1 ends hard with trailing blanks; row 2 is hidden text.
    v.Terminale().Ricevi("0123456789abc   \r\n\x1b[8msegreto\x1b[0m\r\nfine");
    v.SceltaDa = {0, 3};
    v.SceltaA = {3, 2};
    EXPECT_EQ(v.TestoScelto(), "3456789abc\nsegreto\nfin");
    v.SceltaDa = {2, 6};
    v.SceltaA = {1, 1};
    EXPECT_EQ(v.TestoScelto(), "bc\nsegreto");
    // A wide character counts once; an empty cell inside the range is a space.
    v.Terminale().Ricevi("\x1b[H\x1b[2J\xE4\xB8\xAD\x1b[Cz");
    v.SceltaDa = {0, 0};
    v.SceltaA = {0, 9};
    EXPECT_EQ(v.TestoScelto(), QStringLiteral("中 z"));
}

TEST_F(VistaScelta, SceltaNelloStoricoConPosizioniAssolute)
{
    FTerminaleVista& v = Vista(10, 3, 50);
    for (int i = 0; i < 8; ++i)
        v.Terminale().Ricevi(QStringLiteral("riga %1\r\n").arg(i));
    v.Sfoglia(2);
    // The top screen line now shows the scrollback row "riga 4".
    Premi(0, 0);
    Muovi(1, 5, Qt::LeftButton);
    Rilascia(1, 5);
    EXPECT_EQ(v.TestoScelto(), "riga 4\nriga 5");
    // Later output does not move the selection's absolute rows.
    v.Terminale().Ricevi("altro\r\n");
    EXPECT_EQ(v.TestoScelto(), "riga 4\nriga 5");
    {
        std::lock_guard lock(v.Terminale().Blocco);
        EXPECT_EQ(FTerminaleScelta::RigaAssoluta(v.Terminale(), -3).Testo(), "riga 0");
        EXPECT_EQ(FTerminaleScelta::RigaAssoluta(v.Terminale(), 9999).Testo(),
                  v.Terminale().Schermo().Riga(v.Terminale().Righe() - 1).Testo());
    }
}
