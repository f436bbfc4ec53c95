// The marks on the tabs of sessions out of sight: a bell, output.
#include "FinestraProva.h"

#include "terminal/model/FTerminale.h"
#include "terminal/view/FTerminaleVista.h"

#include <QTabBar>
#include <QTabWidget>

namespace Nivara {
namespace {

using Test::FinestraProva;

TEST_F(FinestraProva, UnaSchedaNonInVistaSegnaCampanelloEAttivita)
{
    FinestraPrincipale& f = Mostra();
    SessioneTerminale* prima = f.Attiva();
    SessioneTerminale* seconda = f.NuovaSessione();
    ASSERT_EQ(f.Schede()->currentWidget(), seconda);
    QTabBar* barra = f.Schede()->tabBar();
    const auto icona = [&](SessioneTerminale* s) { return barra->tabIcon(f.Schede()->indexOf(s)); };
    QApplication::processEvents();
    EXPECT_EQ(f.SegnoScheda(prima), "");

    // The tab in sight is never marked.
    seconda->Terminale().Ricevi("\a in vista");
    ASSERT_TRUE(Entro([&] { return seconda->Vista()->InLampo(); }));
    EXPECT_EQ(f.SegnoScheda(seconda), "");
    EXPECT_TRUE(icona(seconda).isNull());

    // Output out of sight: the dot; a bell then takes its place, and more output does not cover it.
    prima->Terminale().Ricevi("uscita");
    ASSERT_TRUE(Entro([&] { return f.SegnoScheda(prima) == "attivita"; }));
    EXPECT_FALSE(icona(prima).isNull());
    prima->Terminale().Ricevi("\a");
    ASSERT_TRUE(Entro([&] { return f.SegnoScheda(prima) == "campanello"; }));
    prima->Terminale().Ricevi("altra");
    QApplication::processEvents();
    EXPECT_EQ(f.SegnoScheda(prima), "campanello");

    // Choosing the tab clears it; leaving it again, new output marks it again.
    f.Schede()->setCurrentWidget(prima);
    EXPECT_EQ(f.SegnoScheda(prima), "");
    EXPECT_TRUE(icona(prima).isNull());
    f.Schede()->setCurrentWidget(seconda);
    prima->Terminale().Ricevi("di nuovo");
    ASSERT_TRUE(Entro([&] { return f.SegnoScheda(prima) == "attivita"; }));

    // Turned off in the settings: nothing marks a tab.
    f.Schede()->setCurrentWidget(prima);
    f.Schede()->setCurrentWidget(seconda);
    settings->Change("terminale.campanella", false);
    settings->Change("terminale.attivita", false);
    prima->Terminale().Ricevi("\a e uscita");
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(f.SegnoScheda(prima), "");
    EXPECT_TRUE(icona(prima).isNull());
}

} // namespace
} // namespace Nivara
