/*
 * Checks the brand look: title area colours, gradient tones, main button, logo and the whole title
 * area. Plain values are compared exactly, while painted widgets are grabbed into an image and
 * sampled pixel by pixel, with Vicino allowing for small differences and PiuChiaro looking for
 * bright writing. Colori writes to the application's shared resources, and the title area test
 * calls it before building its widgets. That test also sets the theme mode, which is shared by the
 * whole process.
 */
#include "LookFixture.h"

#include "fui/kit/FAva.h"
#include "fui/kit/FColor.h"
#include "fui/themes/FResources.h"
#include "fui/themes/FTheme.h"
#include "fui/window/FTitleBar.h"
#include "shell/look/Marchio.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <memory>

using FUI::FResources;
using FUI::FTheme;
using FUI::FThemeMode;

namespace Nivara::Test {
namespace {

class MarchioTest : public LookFixture {};

// Each channel may differ by up to the tolerance, included; alpha is ignored. With 10, a channel
// of 14 matches 4 to 24. Pixels sampled just inside a gradient's ends need this margin.
bool Vicino(QRgb a, QRgb b, int tolleranza = 10)
{
    return std::abs(qRed(a) - qRed(b)) <= tolleranza && std::abs(qGreen(a) - qGreen(b)) <= tolleranza &&
           std::abs(qBlue(a) - qBlue(b)) <= tolleranza;
}

TEST_F(MarchioTest, ColoriPutsTheTitleAreaColoursInBothVariants)
{
    Marchio::Colori();
    for (const QString& chiave : {Marchio::ChiaveTestata, Marchio::ChiaveTestataBordo})
        for (bool scuro : {false, true})
            EXPECT_EQ(FResources::App().Color(chiave, scuro), QColor(0x0E, 0x0E, 0x1A)) << chiave.toStdString();
}

TEST_F(MarchioTest, TonoLightensOrDarkens)
{
    const QColor inizio(Marchio::InizioSfumatura);
    // The sign chooses the direction and the size the amount: zero leaves the colour as it is,
    // 0.12 lightens and -0.12 darkens by 0.12.
    EXPECT_EQ(Marchio::Tono(Marchio::InizioSfumatura, 0), inizio);
    EXPECT_EQ(Marchio::Tono(Marchio::InizioSfumatura, 0.12), FUI::FColor::Lighten(inizio, 0.12));
    EXPECT_EQ(Marchio::Tono(Marchio::InizioSfumatura, -0.12), FUI::FColor::Darken(inizio, 0.12));
    const QGradientStops tappe = Marchio::Sfumatura(0.12).stops();
    ASSERT_EQ(tappe.size(), 2);
    EXPECT_EQ(tappe[0].second, FUI::FColor::Lighten(inizio, 0.12));
    EXPECT_EQ(tappe[1].second, FUI::FColor::Lighten(QColor(Marchio::FineSfumatura), 0.12));
}

TEST_F(MarchioTest, PrincipaleDrawsTheGradientAndLeavesTheToolbarClass)
{
    QPushButton pulsante(QStringLiteral("Connetti"));
    FUI::FAva::AddClass(&pulsante, QStringLiteral("toolbar"));
    EXPECT_EQ(Marchio::Principale(&pulsante), &pulsante);
    EXPECT_FALSE(FUI::FAva::HasClass(&pulsante, QStringLiteral("toolbar")));

    pulsante.resize(200, 30);
    const QImage immagine = pulsante.grab().toImage();
    const int y = immagine.height() / 2;
    // Sampled at mid height, a little inside each edge: x = 2 and, for a width of 200, x = 197.
    // This stays clear of the border and of the writing in the centre.
    EXPECT_TRUE(Vicino(immagine.pixel(2, y), QColor(Marchio::InizioSfumatura).rgb()));
    EXPECT_TRUE(Vicino(immagine.pixel(immagine.width() - 3, y), QColor(Marchio::FineSfumatura).rgb()));
}

TEST_F(MarchioTest, LogoIsASquareOfTheGivenSize)
{
    // The logo has no parent here, so the test must delete it.
    std::unique_ptr<QWidget> logo(Marchio::Logo(28));
    EXPECT_EQ(logo->size(), QSize(28, 28));
    const QImage immagine = Marchio::LogoImmagine(28);
    EXPECT_EQ(qAlpha(immagine.pixel(14, 2)), 255); // the tile covers it
    EXPECT_EQ(qAlpha(immagine.pixel(0, 0)), 0);    // the rounded corner does not

    const QImage nitida = Marchio::LogoImmagine(32, 2.0);
    // The image is 32 x 2 = 64 pixels wide, and its ratio of 2 keeps the drawn size at 32.
    EXPECT_EQ(nitida.size(), QSize(64, 64));
    EXPECT_EQ(nitida.devicePixelRatio(), 2.0);
}

// The lightest pixel inside a rectangle of the image.
int PiuChiaro(const QImage& immagine, const QRect& dove)
{
    // The bottom and right of a QRect lie inside it, hence <=. An empty rectangle gives 0.
    int massimo = 0;
    for (int y = dove.top(); y <= dove.bottom(); ++y)
        for (int x = dove.left(); x <= dove.right(); ++x)
            massimo = std::max(massimo, QColor(immagine.pixel(x, y)).lightness());
    return massimo;
}

TEST_F(MarchioTest, TestataIsDarkInTheLightThemeWithTheStripUnderIt)
{
    Marchio::Colori();
    FTheme::SetMode(FThemeMode::Light);
    QWidget finestra;
    // Created without a parent; once placed, the label is in the tree of finestra, as window()
    // confirms below, and is destroyed with it.
    auto* titolo = new QLabel(QStringLiteral("NIVARA"));
    auto* pulsante = new QPushButton(QStringLiteral("File"));
    QWidget* area = Marchio::Testata(&finestra, {titolo}, {pulsante}, 46);
    area->resize(400, area->sizeHint().height());
    area->show();

    auto* barra = area->findChild<FUI::FTitleBar*>();
    ASSERT_NE(barra, nullptr);
    EXPECT_EQ(barra->height(), 46);
    // The bar's 46 plus the 2 of the strip.
    EXPECT_EQ(area->height(), 48);
    EXPECT_EQ(titolo->window(), &finestra);

    const QImage immagine = area->grab().toImage();
    EXPECT_TRUE(Vicino(immagine.pixel(200, 20), qRgb(0x0E, 0x0E, 0x1A), 2));
    // Light writing on the dark bar, although the window theme is light.
    const auto dove = [&](QWidget* w) { return QRect(w->mapTo(area, QPoint(0, 0)), w->size()); };
    // Letters cover few pixels, so the lightest one is looked for rather than a fixed point.
    EXPECT_GT(PiuChiaro(immagine, dove(titolo)), 180);
    EXPECT_LT(QColor(immagine.pixel(dove(pulsante).center())).lightness(), 80);
    // The 2-unit strip at the bottom runs through the brand gradient.
    const int y = immagine.height() - 1;
    EXPECT_TRUE(Vicino(immagine.pixel(0, y), QColor(Marchio::InizioSfumatura).rgb()));
    EXPECT_TRUE(Vicino(immagine.pixel(immagine.width() - 1, y), QColor(Marchio::FineSfumatura).rgb()));
}

} // namespace
} // namespace Nivara::Test
