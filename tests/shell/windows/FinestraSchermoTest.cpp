// The main window on a screen smaller than its stored size: it opens inside, and the stored size survives.

#include "FinestraProva.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QToolButton>

namespace Nivara::Test {

TEST_F(FinestraProva, ASmallScreenFitsTheWindowWithoutShrinkingTheStoredSize)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int larghezza = area.width() + 600, altezza = area.height() + 300;
    Scrivi("[finestra.principale]\nwidth = " + QByteArray::number(larghezza) +
           "\nheight = " + QByteArray::number(altezza) + "\nx = -4000\ny = -3000\n");
    FinestraPrincipale& f = Mostra();
    EXPECT_TRUE(area.contains(f.frameGeometry()));
    EXPECT_TRUE(f.close());
    Smaltisci();
    // The next start on the larger screen (or at the other scale) gets the window's own size back.
    auto riletto = cartella.Apri();
    EXPECT_EQ(riletto->GetInt("finestra.principale.width", 0), larghezza) << File().toStdString();
    EXPECT_EQ(riletto->GetInt("finestra.principale.height", 0), altezza);
}

TEST_F(FinestraProva, TheMenuBarNeverFoldsIntoAChevronTheCommandBarGivesWay)
{
    FinestraPrincipale& f = Mostra();
    // The default size, and a window as narrow as a 1400-pixel screen at scale 2 leaves.
    for (const int larghezza : {FinestraPrincipale::Larghezza, 700}) {
        SCOPED_TRACE(larghezza);
        f.resize(larghezza, FinestraPrincipale::Altezza);
        Entro([&] { return f.width() == larghezza; });
        for (int i = 0; i < 3; ++i) // the title bar measures on the next turn of the event loop
            QTest::qWait(1);
        QMenuBar* barra = f.BarraMenu();
        // A bar too narrow for its menus folds the last ones into a chevron button.
        const auto* chevron = barra->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
        EXPECT_TRUE(chevron == nullptr || !chevron->isVisible()) << "menus folded into a chevron";
        for (QAction* menu : barra->actions()) {
            if (menu->isVisible()) {
                EXPECT_TRUE(barra->rect().contains(barra->actionGeometry(menu))) << menu->text().toStdString();
            }
        }
        EXPECT_LE(f.Intestazione()->mapTo(&f, QPoint(f.Intestazione()->width(), 0)).x(), f.width() + 1)
            << "the command bar stays inside the window";
    }
}

} // namespace Nivara::Test
