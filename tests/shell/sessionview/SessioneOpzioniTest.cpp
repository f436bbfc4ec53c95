// A connection the assistant wrote, with ssh options it may not set: the user is asked once, and sees them.
#include "SessioneProva.h"

#include "fui/dialogs/FDialogBox.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>

namespace Nivara::Test {
namespace {

FUI::FDialogBox* Domanda()
{
    for (QWidget* finestra : QApplication::topLevelWidgets())
        if (auto* domanda = qobject_cast<FUI::FDialogBox*>(finestra);
            domanda && domanda->isVisible() && domanda->objectName() == QStringLiteral("ConfermaOpzioni"))
            return domanda;
    return nullptr;
}

TEST_F(SessioneProva, AnAssistantRecordWithOptionsOutsideTheListAsksOnceShowingThem)
{
    // Port 1 on loopback: nothing listens, so an attempt that starts ends at once.
    settings = cartella.Apri("[connessione.srv]\ntipo = SSH\nhost = u@127.0.0.1\nnumero = 1\n"
                             "opzioni_ssh = -A -o ConnectTimeout=5 -R 80:h:80\norigine = assistente\n"
                             "[connessione.ponte]\ntipo = TCP\nhost = 127.0.0.1\nnumero = 1\n");
    SessioneTerminale& s = Nuova();
    std::vector<std::optional<QString>> esiti;
    QObject::connect(&s.Nucleo(), &Sessione::Concluso, &s,
                     [&esiti](const std::optional<QString>& errore) { esiti.push_back(errore); });

    s.Nucleo().Avvia(QStringLiteral("srv"));
    ASSERT_TRUE(Entro([] { return Domanda() != nullptr; }));
    auto* elenco = qobject_cast<QPlainTextEdit*>(Domanda()->Extra());
    ASSERT_TRUE(elenco);
    EXPECT_EQ(elenco->toPlainText(), QStringLiteral("-A\n-R 80:h:80"));
    EXPECT_TRUE(Domanda()->Message()->text().contains(QStringLiteral("\u00absrv\u00bb")));
    EXPECT_FALSE(s.Nucleo().InCorso()); // nothing starts before the answer

    // Refused: nothing connects, the mark stays, the next connect asks again.
    Domanda()->Press(0);
    ASSERT_TRUE(Entro([&] { return !esiti.empty(); }));
    ASSERT_TRUE(esiti.back());
    EXPECT_EQ(*esiti.back(), QStringLiteral("opzioni ssh di \u00absrv\u00bb non accettate: connessione annullata"));
    EXPECT_TRUE(cartella.Testo().contains("origine = assistente"));
    EXPECT_FALSE(s.Nucleo().InCorso());

    // The paths that cannot wait for an answer, and bridges, refuse it.
    const std::optional<QString> subito = s.Nucleo().Connetti(QStringLiteral("srv"));
    ASSERT_TRUE(subito);
    EXPECT_TRUE(subito->startsWith(QStringLiteral("\u00absrv\u00bb ha opzioni ssh scritte dall'assistente")))
        << subito->toStdString();
    EXPECT_TRUE(subito->endsWith(QStringLiteral("-A -R 80:h:80")));
    const std::optional<QString> ponte = s.Nucleo().ApriPonte(QStringLiteral("srv"), QStringLiteral("ponte"));
    ASSERT_TRUE(ponte);
    EXPECT_TRUE(ponte->contains(QStringLiteral("da accettare"))) << ponte->toStdString();

    // Accepted: it connects, and from now on the record is the user's own.
    esiti.clear();
    s.Nucleo().Avvia(QStringLiteral("srv"));
    ASSERT_TRUE(Entro([] { return Domanda() != nullptr; }));
    Domanda()->Press(1);
    ASSERT_TRUE(Entro([&] { return !esiti.empty(); }));
    // ssh itself starts (and finds nothing listening later): either way not the refusal.
    EXPECT_FALSE(esiti.back().value_or(QString()).contains(QStringLiteral("non accettate")));
    EXPECT_FALSE(cartella.Testo().contains("origine")) << cartella.Testo().toStdString();
    EXPECT_TRUE(cartella.Testo().contains("opzioni_ssh = -A -o ConnectTimeout=5 -R 80:h:80"));

    esiti.clear();
    s.Nucleo().Avvia(QStringLiteral("srv"));
    ASSERT_TRUE(Entro([&] { return !esiti.empty(); }));
    EXPECT_EQ(Domanda(), nullptr);
    EXPECT_FALSE(esiti.back().value_or(QString()).contains(QStringLiteral("non accettate")));
}

// A local shell the assistant saved runs nothing before the user has seen what runs and where, and said yes.
TEST_F(SessioneProva, AnAssistantLocalShellAsksBeforeAnythingRuns)
{
    settings = cartella.Apri("[connessione.qui]\ntipo = Locale\norigine = assistente\n"
                             "[connessione.mia]\ntipo = Locale\nprogramma = /bin/true\n");
    SessioneTerminale& s = Nuova();
    std::vector<std::optional<QString>> esiti;
    QObject::connect(&s.Nucleo(), &Sessione::Concluso, &s,
                     [&esiti](const std::optional<QString>& errore) { esiti.push_back(errore); });

    s.Nucleo().Avvia(QStringLiteral("qui"));
    ASSERT_TRUE(Entro([] { return Domanda() != nullptr; }));
    auto* elenco = qobject_cast<QPlainTextEdit*>(Domanda()->Extra());
    ASSERT_TRUE(elenco);
    EXPECT_EQ(elenco->toPlainText(), QStringLiteral("la shell di accesso\nnella cartella home"));
    EXPECT_FALSE(s.Nucleo().InCorso());
    Domanda()->Press(0);
    ASSERT_TRUE(Entro([&] { return !esiti.empty(); }));
    ASSERT_TRUE(esiti.back());
    EXPECT_EQ(*esiti.back(), QStringLiteral("shell locale \u00abqui\u00bb non accettata: connessione annullata"));
    EXPECT_FALSE(s.Connessa());
    const std::optional<QString> subito = s.Nucleo().Connetti(QStringLiteral("qui"));
    ASSERT_TRUE(subito);
    EXPECT_TRUE(subito->contains(QStringLiteral("shell locale scritta dall'assistente"))) << subito->toStdString();

    // The user's own local record is not asked.
    esiti.clear();
    s.Nucleo().Avvia(QStringLiteral("mia"));
    ASSERT_TRUE(Entro([&] { return !esiti.empty(); }));
    EXPECT_EQ(Domanda(), nullptr);
}

} // namespace
} // namespace Nivara::Test
