// Pastes of several lines into a connection, and the bell and activity a session passes on.
#include "SessioneProva.h"
#include "support/PeerLoopback.h"

#include "fui/dialogs/FDialogBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>

namespace Nivara::Test {
namespace {

FUI::FDialogBox* Domanda()
{
    for (QWidget* finestra : QApplication::topLevelWidgets())
        if (auto* domanda = qobject_cast<FUI::FDialogBox*>(finestra);
            domanda && domanda->isVisible() && domanda->objectName() == QStringLiteral("ConfermaIncolla"))
            return domanda;
    return nullptr;
}

QString Righe(int n)
{
    QStringList righe;
    for (int i = 1; i <= n; ++i)
        righe << QStringLiteral("comando %1").arg(i);
    return righe.join(u'\n') + u'\n';
}

// A session connected to a loopback peer; capo is the peer's end.
class SessioneIncolla : public SessioneProva {
protected:
    SessioneTerminale& Connessa()
    {
        Rete("banco", peer.Porta(), "CR");
        SessioneTerminale& s = Nuova();
        EXPECT_EQ(s.Connetti("banco"), std::nullopt);
        capo = peer.Accetta();
        return s;
    }
    Ascolto peer;
    Capo capo;
};

TEST_F(SessioneIncolla, UnIncollaDiPiuRigheSenzaDelimitazioneChiedePrima)
{
    SessioneTerminale& s = Connessa();
    ASSERT_TRUE(capo.Valido());

    // One line goes at once, as before.
    s.Vista()->IncollaTesto(QStringLiteral("una sola\n"));
    EXPECT_EQ(capo.Leggi(9), "una sola\r");

    // Twelve: asked, showing the first lines; nothing leaves before the answer, nothing after "Annulla".
    s.Vista()->IncollaTesto(Righe(12));
    ASSERT_TRUE(Entro([] { return Domanda() != nullptr; }));
    EXPECT_EQ(Domanda()->Message()->text(), "Incollare 12 righe?");
    auto* anteprima = Domanda()->Extra()->findChild<QPlainTextEdit*>(QStringLiteral("RigheDaIncollare"));
    ASSERT_TRUE(anteprima);
    EXPECT_EQ(anteprima->toPlainText(), "comando 1\ncomando 2\ncomando 3\ncomando 4\ncomando 5\n\u2026");
    auto* nonChiedere = Domanda()->Extra()->findChild<QCheckBox*>(QStringLiteral("NonChiederePiu"));
    ASSERT_TRUE(nonChiedere);
    EXPECT_EQ(nonChiedere->text(), "non chiederlo piu'");
    Domanda()->Press(0);
    ASSERT_TRUE(Entro([] { return Domanda() == nullptr; }));
    EXPECT_EQ(capo.Leggi(1, std::chrono::milliseconds(200)), "");

    // "Incolla" sends it all; with the box ticked the question is not asked again, and that is stored.
    s.Vista()->IncollaTesto(QStringLiteral("uno\ndue\n"));
    ASSERT_TRUE(Entro([] { return Domanda() != nullptr; }));
    EXPECT_EQ(Domanda()->Message()->text(), "Incollare 2 righe?");
    Domanda()->Extra()->findChild<QCheckBox*>(QStringLiteral("NonChiederePiu"))->setChecked(true);
    Domanda()->Press(1);
    EXPECT_EQ(capo.Leggi(8), "uno\rdue\r");
    EXPECT_FALSE(settings->GetBool("terminale.incolla.chiedi", true));
    s.Vista()->IncollaTesto(QStringLiteral("tre\nquattro\n"));
    EXPECT_EQ(capo.Leggi(12), "tre\rquattro\r");
    EXPECT_EQ(Domanda(), nullptr);
}

TEST_F(SessioneIncolla, UnIncollaDelimitatoNonChiede)
{
    SessioneTerminale& s = Connessa();
    ASSERT_TRUE(capo.Valido());
    ASSERT_TRUE(capo.Manda("\x1b[?2004h$ "));
    ASSERT_TRUE(Entro([&] { return s.Terminale().IncollaDelimitato.load(); }));

    const QString testo = Righe(12);
    s.Vista()->IncollaTesto(testo);
    const QByteArray atteso = "\x1b[200~" + testo.toUtf8().replace('\n', '\r') + "\x1b[201~";
    EXPECT_EQ(capo.Leggi(atteso.size()), atteso);
    QCoreApplication::processEvents();
    EXPECT_EQ(Domanda(), nullptr);
}

TEST_F(SessioneProva, CampanelloEAttivitaSeguonoLeImpostazioni)
{
    SessioneTerminale& s = Nuova();
    QSignalSpy campanelli(&s, &SessioneTerminale::Campanello);
    QSignalSpy attivita(&s, &SessioneTerminale::Attivita);

    s.Terminale().Ricevi("\a");
    ASSERT_TRUE(Entro([&] { return campanelli.count() == 1; }));
    EXPECT_TRUE(s.Vista()->InLampo());
    ASSERT_TRUE(Entro([&] { return !s.Vista()->InLampo(); }));

    s.Vista()->hide();
    s.Terminale().Ricevi("fuori vista");
    ASSERT_TRUE(Entro([&] { return attivita.count() == 1; }));

    // Both off: no flash, no signal.
    settings->Change("terminale.campanella", false);
    settings->Change("terminale.attivita", false);
    s.Vista()->show();
    s.Terminale().Ricevi("\a");
    s.Vista()->hide();
    s.Terminale().Ricevi("ancora");
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(campanelli.count(), 1);
    EXPECT_EQ(attivita.count(), 1);
    EXPECT_FALSE(s.Vista()->InLampo());
}

} // namespace
} // namespace Nivara::Test
