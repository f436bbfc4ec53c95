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

TEST_F(FinestraProva, TheMenuBarShowsEveryMenuAtTheDefaultSize)
{
    FinestraPrincipale& f = Mostra();
    f.resize(FinestraPrincipale::Larghezza, FinestraPrincipale::Altezza);
    QCoreApplication::processEvents();
    // A bar too narrow for its menus folds the last ones into a chevron button.
    const QToolButton* chevron = f.BarraMenu()->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    EXPECT_TRUE(chevron == nullptr || !chevron->isVisible()) << "menus folded into a chevron";
}

} // namespace Nivara::Test
