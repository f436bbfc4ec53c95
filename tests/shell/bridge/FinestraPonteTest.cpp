// The dialog that picks the two sides of a bridge.

#include "shell/bridge/FinestraPonte.h"

#include "shell/sessionview/SessioneProva.h"

#include <QComboBox>
#include <QPushButton>

#include <stdexcept>

namespace Nivara {
namespace {

using Test::SessioneProva;

// Builds on the session fixture, whose settings and main window the tests use to fill and open the
// dialog.
class FinestraPonteProva : public SessioneProva {
protected:
    void Salva(const QStringList& nomi)
    {
        // Only the names differ; they are what the dialog offers.
        for (const QString& nome : nomi)
            Rete(nome, 4000);
    }
    // Returns null if no button has that object name, and the callers click without checking.
    static QPushButton* Pulsante(FinestraPonte& f, const char* nome) { return f.findChild<QPushButton*>(nome); }
};

TEST_F(FinestraPonteProva, PreselectsTheFirstTwoNamesAndChecksTheChoice)
{
    struct Caso {
        QStringList salvate;
        QString sceltaA;
        QString sceltaB;
    };
    const Caso casi[] = {
        {{}, "", ""},
        {{"alfa"}, "alfa", ""},
        {{"alfa", "beta", "gamma"}, "alfa", "beta"},
    };
    int numero = 0;
    for (const Caso& caso : casi) {
        // A separate file per case keeps the names of one case out of the next. The dialog of the
        // previous round is already destroyed when settings is replaced.
        settings = FONDA::FSettings::Open(cartella.File(QStringLiteral("caso%1.ini").arg(++numero)));
        Salva(caso.salvate);
        FinestraPonte f(*settings);
        SCOPED_TRACE(caso.salvate.join(',').toStdString());
        EXPECT_EQ(f.windowTitle(), "Nuovo ponte (sniffer) - NIVARA");
        EXPECT_EQ(f.width(), 520);
        // Equal limits mean that the user can't resize the dialog.
        EXPECT_EQ(f.minimumSize(), f.maximumSize());
        EXPECT_EQ(f.LatoA()->currentText(), caso.sceltaA);
        EXPECT_EQ(f.LatoB()->currentText(), caso.sceltaB);
        EXPECT_EQ(f.Errore(), "");
        // With fewer than two names side B stays empty, so opening must report the error and leave
        // no result.
        if (caso.sceltaB.isEmpty()) {
            Pulsante(f, "apri")->click();
            EXPECT_EQ(f.Errore(), "scegli le due connessioni");
            EXPECT_EQ(f.Risultato(), std::nullopt);
        }
    }

    // The settings still hold the last case: index 0 is alfa, the same as side A, and index 2 is
    // gamma, which is accepted.
    FinestraPonte f(*settings);
    f.LatoB()->setCurrentIndex(0);
    Pulsante(f, "apri")->click();
    EXPECT_EQ(f.Errore(), "A e B devono essere diverse");
    EXPECT_EQ(f.Risultato(), std::nullopt);
    f.LatoB()->setCurrentIndex(2);
    Pulsante(f, "apri")->click();
    EXPECT_EQ(f.Risultato(), std::make_optional(std::make_pair(QString("alfa"), QString("gamma"))));
}

TEST_F(FinestraPonteProva, OpensOverTheWindowAndCompletesWithTheNamesOrNone)
{
    Salva({"alfa", "beta"});
    QWidget fuori;
    // A plain widget outside a session window isn't accepted as the place to open over.
    EXPECT_THROW(FinestraPonte::Apri(&fuori, *settings), std::logic_error);

    SessioneTerminale& s = Nuova();
    for (const bool apri : {true, false}) {
        auto esito = FinestraPonte::Apri(&s, *settings);
        FinestraPonte* f = nullptr;
        // The dialog may appear later, so it is polled for; the lambda also leaves the pointer in
        // f for the steps below.
        ASSERT_TRUE(Entro([&] {
            f = finestra->findChild<FinestraPonte*>();
            return f && f->isVisible();
        }));
        EXPECT_TRUE(f->isModal());
        EXPECT_FALSE(esito.IsDone());
        Pulsante(*f, apri ? "apri" : "annulla")->click();
        // Checked right after the click with no event processing between, so the result must
        // complete within it.
        ASSERT_TRUE(esito.IsDone());
        if (apri)
            EXPECT_EQ(esito.Value(), std::make_optional(std::make_pair(QString("alfa"), QString("beta"))));
        else
            EXPECT_EQ(esito.Value(), std::nullopt);
        // Delivers the postponed deletion, so the second round can't find the dialog of the first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(finestra->findChild<FinestraPonte*>(), nullptr);
    }
}

} // namespace
} // namespace Nivara
