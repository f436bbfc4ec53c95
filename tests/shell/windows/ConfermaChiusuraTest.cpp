// Closing the window or a tab's × with live connections asks once first, naming them.

#include "FinestraProva.h"

#include "fui/dialogs/FDialogBox.h"
#include "shell/windows/ConfermaChiusura.h"
#include "shell/windows/FinestraTerminale.h"

#include <QPushButton>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>

namespace Nivara::Test {

namespace {
// The closing question over the window, once it is shown.
FUI::FDialogBox* Domanda(QWidget& finestra)
{
    FUI::FDialogBox* trovata = nullptr;
    Entro([&] {
        trovata = finestra.findChild<FUI::FDialogBox*>(QStringLiteral("ConfermaChiusura"));
        return trovata && trovata->isVisible();
    });
    return trovata && trovata->isVisible() ? trovata : nullptr;
}
} // namespace

class ConfermaChiusuraProva : public FinestraProva {
protected:
    // Two tabs connected to the loopback peer, named "eco" and "altro".
    void DueConnesse(FinestraPrincipale& f)
    {
        for (const QString& nome : {QStringLiteral("eco"), QStringLiteral("altro")}) {
            SessioneTerminale* s = nome == "eco" ? f.Attiva() : f.NuovaSessione();
            ASSERT_EQ(s->Connetti(nome), std::nullopt);
            capi.push_back(ascolto.Accetta());
            ASSERT_TRUE(capi.back().Valido());
        }
    }
    void SetUp() override
    {
        FinestraProva::SetUp();
        Rete("eco", ascolto.Porta());
        Rete("altro", ascolto.Porta());
    }

    Ascolto ascolto;
    std::vector<Capo> capi;
};

TEST_F(ConfermaChiusuraProva, ClosingTheWindowAsksNamingTheLiveConnectionsAndAnnullaKeepsThem)
{
    FinestraPrincipale& f = Mostra();
    DueConnesse(f);

    EXPECT_FALSE(f.close());
    FUI::FDialogBox* d = Domanda(f);
    ASSERT_NE(d, nullptr) << "no question before live connections are dropped";
    EXPECT_TRUE(d->Message()->text().startsWith("Chiudere 2 connessioni attive?"));
    EXPECT_TRUE(d->Message()->text().contains("eco"));
    EXPECT_TRUE(d->Message()->text().contains("altro"));
    ASSERT_EQ(d->Buttons().size(), 2);
    EXPECT_EQ(d->Buttons()[0]->text(), "Annulla");
    EXPECT_EQ(d->findChild<QCheckBox*>()->text(), "non chiederlo piu'");
    // A second close while it is asked adds no second question.
    EXPECT_FALSE(f.close());
    Smaltisci();
    EXPECT_EQ(f.findChildren<FUI::FDialogBox*>().size(), 1);

    d->Press(0);
    Smaltisci();
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.Chiusura());
    for (SessioneTerminale* s : f.Sessioni())
        EXPECT_TRUE(s->Connessa());

    // Confirming closes, ending both; the ticked box is kept in the settings.
    EXPECT_FALSE(f.close());
    d = Domanda(f);
    ASSERT_NE(d, nullptr);
    d->findChild<QCheckBox*>()->setChecked(true);
    d->Press(1);
    Smaltisci();
    EXPECT_TRUE(Entro([&] { return !f.isVisible(); }));
    EXPECT_TRUE(f.Chiusura());
    EXPECT_EQ(capi[0].Leggi(1), QByteArray()) << "the peer sees the end of the connection";
    EXPECT_TRUE(File().contains("[chiusura]") && File().contains("chiedi = false")) << File().toStdString();
}

TEST_F(ConfermaChiusuraProva, TheSettingOrNoLiveConnectionClosesWithoutAsking)
{
    // Not connected: nothing to ask.
    {
        FinestraPrincipale& f = Mostra();
        EXPECT_TRUE(f.close());
        finestra.reset();
        Smaltisci();
    }
    settings->Change(ConfermaChiusura::Chiave, false);
    FinestraPrincipale& f = Mostra();
    DueConnesse(f);
    EXPECT_TRUE(f.close());
    EXPECT_EQ(f.findChild<FUI::FDialogBox*>(QStringLiteral("ConfermaChiusura")), nullptr);
    EXPECT_TRUE(f.Chiusura());
}

TEST_F(ConfermaChiusuraProva, StopSignalsCloseWithoutAsking)
{
    FinestraPrincipale& f = Mostra();
    DueConnesse(f);
    f.ChiudiSenzaChiedere();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(f.Chiusura());
    EXPECT_EQ(f.findChild<FUI::FDialogBox*>(QStringLiteral("ConfermaChiusura")), nullptr);
}

TEST_F(ConfermaChiusuraProva, TheTabsCrossAsksForItsOwnConnectionOnly)
{
    FinestraPrincipale& f = Mostra();
    DueConnesse(f);
    SessioneTerminale* altro = f.Attiva();
    QPointer<SessioneTerminale> tenuta(altro);
    const int indice = f.Schede()->indexOf(altro);
    auto* croce = qobject_cast<QWidget*>(f.Schede()->tabBar()->tabButton(indice, QTabBar::RightSide));
    ASSERT_NE(croce, nullptr);
    QTest::mouseClick(croce, Qt::LeftButton);

    FUI::FDialogBox* d = Domanda(f);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->Message()->text().startsWith("Chiudere 1 connessione attiva?"));
    EXPECT_TRUE(d->Message()->text().contains("altro"));
    EXPECT_FALSE(d->Message()->text().contains("eco"));
    d->Press(0);
    Smaltisci();
    ASSERT_FALSE(tenuta.isNull());
    EXPECT_TRUE(altro->Connessa());
    EXPECT_EQ(f.Sessioni().size(), 2);

    QTest::mouseClick(croce, Qt::LeftButton);
    d = Domanda(f);
    ASSERT_NE(d, nullptr);
    d->Press(1);
    Smaltisci();
    EXPECT_TRUE(tenuta.isNull());
    EXPECT_EQ(f.Sessioni().size(), 1);
    EXPECT_TRUE(f.Sessioni().front()->Connessa()) << "the other tab's connection stays";
}

TEST_F(ConfermaChiusuraProva, ClosingADetachedWindowByHandAsksForItsConnection)
{
    FinestraPrincipale& f = Mostra();
    DueConnesse(f);
    SessioneTerminale* altro = f.Attiva();
    QPointer<SessioneTerminale> tenuta(altro);
    f.Stacca(altro);
    QPointer<FinestraTerminale> staccata(f.Staccate().at(altro));
    ASSERT_FALSE(staccata.isNull());

    EXPECT_FALSE(staccata->close());
    FUI::FDialogBox* d = Domanda(*staccata);
    ASSERT_NE(d, nullptr) << "the detached window dropped its connection without a word";
    EXPECT_TRUE(d->Message()->text().startsWith("Chiudere 1 connessione attiva?"));
    EXPECT_TRUE(d->Message()->text().contains("altro"));
    d->Press(0);
    Smaltisci();
    ASSERT_FALSE(staccata.isNull());
    EXPECT_TRUE(staccata->isVisible());
    EXPECT_TRUE(altro->Connessa());

    EXPECT_FALSE(staccata->close());
    d = Domanda(*staccata);
    ASSERT_NE(d, nullptr);
    d->Press(1);
    Smaltisci();
    EXPECT_TRUE(Entro([&] { return tenuta.isNull(); })) << "confirming ends the detached session";
    ASSERT_EQ(f.Sessioni().size(), 1);
    EXPECT_TRUE(f.Sessioni().front()->Connessa());

    // The main window's own close asks once for all, and then closes the detached windows without asking again.
    f.Stacca(f.Sessioni().front());
    EXPECT_FALSE(f.close());
    d = Domanda(f);
    ASSERT_NE(d, nullptr);
    d->Press(1);
    Smaltisci();
    EXPECT_TRUE(Entro([&] { return f.Chiusura() && f.Staccate().empty(); }));
}

} // namespace Nivara::Test
