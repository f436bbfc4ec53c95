// The gutter of the line times: the grid gives up its width, the text moves right of it, each line that
// holds text shows its time there, and what is drawn over the text (search matches) moves with it.
#include "VistaProva.h"

#include "terminal/view/FTerminaleBarraRicerca.h"
#include "terminal/view/FTerminalePittore.h"

#include <QLineEdit>
#include <QSignalSpy>

#include <mutex>

using FONDA::RENDER::FTerminaleVista;
using Nivara::Test::VistaProva;

namespace {

// U+2588 FULL BLOCK: its middle is pure text colour.
#define PIENO "\xE2\x96\x88"

class VistaOrari : public VistaProva {};

// Whether any pixel of the rectangle differs from the background.
bool Disegnato(const QImage& img, const QRectF& rett)
{
    const QRgb fondo = img.pixel(0, 0) & 0xFFFFFFu;
    for (int y = static_cast<int>(rett.top()); y < static_cast<int>(rett.bottom()); ++y)
        for (int x = static_cast<int>(rett.left()); x < static_cast<int>(rett.right()); ++x)
            if ((img.pixel(x, y) & 0xFFFFFFu) != fondo)
                return true;
    return false;
}

} // namespace

TEST_F(VistaOrari, TheGutterTakesItsColumnsAndShowsTheTimeOfEachLineWithText)
{
    FTerminaleVista& v = Vista(40, 4, 100);
    QSignalSpy misure(&v, &FTerminaleVista::Ridimensionata);
    v.Terminale().Ricevi("\x1b[?25l" PIENO "\r\n\r\n" PIENO);
    const double w = v.LarghezzaCella();
    const double h = v.AltezzaCella();

    v.ImpostaOrari(true);
    EXPECT_TRUE(v.Orari());
    EXPECT_DOUBLE_EQ(v.Colonnino(), 13 * w);
    EXPECT_EQ(v.Terminale().Colonne(), 40 - 13);
    ASSERT_FALSE(misure.isEmpty());
    EXPECT_EQ(misure.last().at(1).toInt(), 27);
    QImage img = v.Immagine();
    // The block of row 0 now stands right of the gutter; where it stood is the gutter, with the time in it.
    EXPECT_EQ(img.pixel(static_cast<int>(FTerminaleVista::Margine + 13.5 * w), static_cast<int>(FTerminaleVista::Margine + 0.5 * h)) & 0xFFFFFFu,
              0xD4D4D4u);
    const auto gutter = [&](int riga) {
        return QRectF(FTerminaleVista::Margine, FTerminaleVista::Margine + riga * h, 12 * w, h);
    };
    EXPECT_TRUE(Disegnato(img, gutter(0)));
    EXPECT_FALSE(Disegnato(img, gutter(1))) << "an empty line has no time";
    EXPECT_TRUE(Disegnato(img, gutter(2)));
    // The mouse finds the cells where they are drawn.
    EXPECT_EQ(v.CellaSotto(QPointF(FTerminaleVista::Margine + 13.5 * w, FTerminaleVista::Margine + 0.5 * h)),
              std::make_pair(0, 0));
    EXPECT_EQ(v.CellaSotto(QPointF(FTerminaleVista::Margine + 15.5 * w, FTerminaleVista::Margine + 2.5 * h)),
              std::make_pair(2, 2));

    v.ImpostaOrari(false);
    EXPECT_EQ(v.Terminale().Colonne(), 40);
    EXPECT_EQ(misure.last().at(1).toInt(), 40);
    img = v.Immagine();
    EXPECT_EQ(img.pixel(static_cast<int>(FTerminaleVista::Margine + 0.5 * w), static_cast<int>(FTerminaleVista::Margine + 0.5 * h)) & 0xFFFFFFu,
              0xD4D4D4u);
}

TEST_F(VistaOrari, SearchMatchesAreDrawnOnTheirTextRightOfTheGutter)
{
    FTerminaleVista& v = Vista(40, 8, 100);
    v.ImpostaOrari(true);
    v.Terminale().Ricevi("\x1b[?25l\r\n\r\n\r\n\r\nx y . x y\r\nnulla");
    const auto [sfondo, giallo] = Cerca(v, QStringLiteral("x y"));
    ASSERT_EQ(v.BarraRicerca()->Conteggio(), QStringLiteral("2 di 2"));
    const QImage img = v.Immagine();
    // The blank inside each match, at its cell right of the gutter.
    const auto pixel = [&](int colonna) {
        return img.pixel(static_cast<int>(FTerminaleVista::Margine + v.Colonnino() + (colonna + 0.5) * v.LarghezzaCella()),
                         static_cast<int>(FTerminaleVista::Margine + 4.5 * v.AltezzaCella())) & 0xFFFFFFu;
    };
    EXPECT_EQ(pixel(1), FONDA::RENDER::FTerminalePittore::Mescola(giallo, sfondo) & 0xFFFFFFu);
    EXPECT_EQ(pixel(7), giallo & 0xFFFFFFu);
    EXPECT_EQ(pixel(4), sfondo & 0xFFFFFFu);
}
