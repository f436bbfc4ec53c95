// The user's preferences on the view: the cursor's shape when the program asks for none and its blink,
// the line spacing, copying a selection on release, and the F keys left to the window while connected.

#include "VistaProva.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

using FONDA::RENDER::FTerminaleVista;
using Nivara::Test::VistaProva;

namespace {

QRgb Colore(QRgb c)
{
    return c & 0xFFFFFFu;
}

} // namespace

class VistaPreferenze : public VistaProva {};

TEST_F(VistaPreferenze, TheChosenShapeIsUsedUntilTheProgramAsksForOneAndABlinkHidesItUntilAKey)
{
    FTerminaleVista& v = Vista(6, 2, 0, true);
    ASSERT_TRUE(Fuoco());
    // Today's block, then the chosen bar: its left edge lit, the rest of the cell not.
    EXPECT_EQ(Colore(Pixel(v.Immagine(), 0, 0, 0.7, 0.5)), 0xD4D4D4u);
    v.ImpostaCursore(6, false);
    EXPECT_EQ(Colore(Pixel(v.Immagine(), 0, 0, 0.1, 0.5)), 0xD4D4D4u);
    EXPECT_EQ(Colore(Pixel(v.Immagine(), 0, 0, 0.7, 0.5)), 0x1E1E1Eu);
    // The program's own shape wins, and its "default" gives the chosen one back.
    v.Terminale().Ricevi("\x1b[2 q");
    EXPECT_EQ(Colore(Pixel(v.Immagine(), 0, 0, 0.7, 0.5)), 0xD4D4D4u);
    v.Terminale().Ricevi("\x1b[0 q");
    EXPECT_EQ(Colore(Pixel(v.Immagine(), 0, 0, 0.7, 0.5)), 0x1E1E1Eu);

    // A blinking block goes dark in turns while focused; a key lights it again at once.
    v.ImpostaCursore(1, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.CursoreSpento(); }, 10000));
    EXPECT_EQ(Colore(Pixel(v.Immagine(), 0, 0)), 0x1E1E1Eu);
    QTest::keyClick(&v, Qt::Key_Shift);
    EXPECT_FALSE(v.CursoreSpento());
    EXPECT_EQ(Colore(Pixel(v.Immagine(), 0, 0)), 0xD4D4D4u);
}

TEST_F(VistaPreferenze, LineSpacingMakesTallerCellsWithTheTextInTheirMiddle)
{
    FTerminaleVista& v = Vista(10, 4, 0, true);
    const double prima = v.AltezzaCella();
    const int righe = v.Terminale().Righe();
    v.Terminale().Ricevi("\xE2\x96\x88");
    v.ImpostaInterlinea(2.0);
    EXPECT_GE(v.AltezzaCella(), 2 * prima - 1);
    EXPECT_LE(v.AltezzaCella(), 2 * prima + 1);
    EXPECT_LT(v.Terminale().Righe(), righe); // the same control holds fewer rows
    // The glyph sits in the middle of its taller cell, the air above and below it.
    const QImage img = v.Immagine();
    EXPECT_EQ(Colore(Pixel(img, 0, 0, 0.5, 0.5)), 0xD4D4D4u);
    EXPECT_EQ(Colore(Pixel(img, 0, 0, 0.5, 0.05)), 0x1E1E1Eu);
    v.ImpostaInterlinea(9.0);
    EXPECT_EQ(v.Interlinea(), 2.0);
}

TEST_F(VistaPreferenze, ASelectionIsCopiedOnReleaseOnlyWhenChosen)
{
    FTerminaleVista& v = Vista(20, 3, 0, true);
    v.Terminale().Ricevi("ciao mondo");
    QApplication::clipboard()->setText(QStringLiteral("prima"));
    Premi(0, 0);
    Muovi(0, 3, Qt::LeftButton);
    Rilascia(0, 3);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("prima"));

    v.ImpostaCopiaSelezione(true);
    Premi(0, 5);
    Muovi(0, 9, Qt::LeftButton);
    Rilascia(0, 9);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("mondo"));
    // A click without a selection copies nothing.
    Premi(0, 1);
    Rilascia(0, 1);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("mondo"));
}

TEST_F(VistaPreferenze, KeptFKeysAreLeftToTheWindowWhileConnectedTheOthersClaimed)
{
    FTerminaleVista& v = Vista(10, 2, 0, true);
    v.ImpostaTastiAlProgramma(true);
    v.ImpostaTastiLasciati({Qt::Key_F2, Qt::Key_F12});
    const auto reclamato = [&v](int tasto, Qt::KeyboardModifiers modificatori) {
        QKeyEvent evento(QEvent::ShortcutOverride, tasto, modificatori);
        evento.ignore();
        QApplication::sendEvent(&v, &evento);
        return evento.isAccepted();
    };
    EXPECT_FALSE(reclamato(Qt::Key_F2, Qt::NoModifier));
    EXPECT_FALSE(reclamato(Qt::Key_F12, Qt::NoModifier));
    EXPECT_TRUE(reclamato(Qt::Key_F5, Qt::NoModifier));
    // With a modifier the key is another one, and the program's.
    EXPECT_TRUE(reclamato(Qt::Key_F2, Qt::ShiftModifier));
    v.ImpostaTastiLasciati({});
    EXPECT_TRUE(reclamato(Qt::Key_F2, Qt::NoModifier));
}
