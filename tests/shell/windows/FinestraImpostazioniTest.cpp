// The settings window driven offscreen: what it shows, what "Salva" stores and refuses, that nothing is
// stored otherwise, and the connection test against a stand-in voice server. There is no credential store
// here (the session bus points nowhere), so the token's way of failing is tested too.

#include "support/Entro.h"
#include "shell/windows/FinestraImpostazioni.h"

#include "fonda/settings/FSettings.h"
#include "fui/kit/KitTestApp.h"
#include "support/CartellaImpostazioni.h"
#include "support/TestFolder.h"
#include "updates/flow/Aggiornamenti.h"
#include "voice/client/ServerCantor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <memory>
#include <optional>

namespace Nivara::Test {

class FinestraImpostazioniTest : public ::testing::Test {
protected:
    // Nothing is written to the file here, so a test that does not call Scrivi sees the window's
    // defaults.
    void SetUp() override
    {
        ResetTheme();
        Apri();
    }
    void TearDown() override
    {
        // The window goes while settings and esito still exist. The deferred deletes are then
        // delivered by hand, because no event loop runs between tests to do it.
        finestra.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void Apri() { settings = cartella.Apri(); }
    QString File() const { return cartella.Ini(); }
    QString Testo() const { return QString::fromUtf8(cartella.Testo()); }
    void Scrivi(const QByteArray& testo) { settings = cartella.Apri(testo); }

    // The window, shown, with its result followed.
    FinestraImpostazioni& Mostra()
    {
        finestra = std::make_unique<FinestraImpostazioni>(*settings);
        // Cleared after the earlier window is destroyed and before the new one opens: a result
        // left from the previous round would satisfy the next wait at once.
        esito.reset();
        finestra->Apri().Then([this](bool salvato) { esito = salvato; });
        EXPECT_TRUE(QTest::qWaitForWindowExposed(finestra.get()));
        return *finestra;
    }

    template <class T>
    T* Di(const char* nome) const
    {
        T* controllo = finestra->findChild<T*>(QString::fromLatin1(nome));
        // EXPECT and not ASSERT, because gtest's fatal assertions only compile in functions
        // returning void.
        EXPECT_NE(controllo, nullptr) << nome;
        return controllo;
    }
    QLineEdit* Casella(const char* nome) const { return Di<QLineEdit>(nome); }
    QCheckBox* Spunta(const char* nome) const { return Di<QCheckBox>(nome); }
    QComboBox* Modo() const { return Di<QComboBox>("modo"); }
    // The click is delivered before this returns, so a status text set directly by the button's
    // handler can be checked on the next line.
    void Premi(const char* nome) const { QTest::mouseClick(Di<QPushButton>(nome), Qt::LeftButton); }

    CartellaImpostazioni cartella;
    std::unique_ptr<FONDA::FSettings> settings;
    std::unique_ptr<FinestraImpostazioni> finestra;
    // Empty while the window is open; then true if something was saved, false if not.
    std::optional<bool> esito;
};

TEST_F(FinestraImpostazioniTest, ShowsTheDefaultsAndStoresNothingUntilSaved)
{
    FinestraImpostazioni& f = Mostra();
    EXPECT_EQ(f.windowTitle(), "Impostazioni - NIVARA");
    EXPECT_EQ(f.width(), 620);
    EXPECT_FALSE(Spunta("attivo")->isChecked());
    EXPECT_TRUE(Spunta("attivo")->text().startsWith("Abilita CANTOR ("));
    EXPECT_EQ(Casella("indirizzo")->text(), "http://127.0.0.1:11435");
    EXPECT_EQ(Casella("chiave")->text(), "");
    EXPECT_EQ(Casella("chiave")->placeholderText(), "solo se CANTOR la chiede");
    EXPECT_EQ(Casella("voce")->placeholderText(), "vuoto: la voce di serie di CANTOR");
    EXPECT_FALSE(Spunta("leggiRighe")->isChecked());
    EXPECT_TRUE(Spunta("avvisi")->isChecked());
    EXPECT_TRUE(Spunta("invioDettatura")->isChecked());
    ASSERT_EQ(Modo()->count(), 3);
    EXPECT_EQ(Modo()->currentData().toString(), "avvisa");
    EXPECT_TRUE(Modo()->currentText().startsWith("Avvisa soltanto: "));

    // The token is shown as bullets, U+2022, whatever dot the style would take.
    Casella("chiave")->setText("abc");
    EXPECT_EQ(Casella("chiave")->displayText(), QString(3, QChar(0x2022)));

    // Annulla, and the window's own close: false, and what was typed is not stored.
    Spunta("attivo")->setChecked(true);
    Casella("indirizzo")->setText("http://127.0.0.1:1");
    Premi("annulla");
    ASSERT_TRUE(Entro([&] { return esito.has_value(); }));
    EXPECT_FALSE(*esito);
    Mostra();
    Casella("voce")->setText("aria");
    finestra->close();
    ASSERT_TRUE(Entro([&] { return esito.has_value(); }));
    EXPECT_FALSE(*esito);
    // The switches shown as on, such as the notices, must not be stored either: showing a default
    // does not write it.
    for (const char* chiave : {"cantor.attivo", "cantor.indirizzo", "cantor.voce", "cantor.avvisi", "aggiornamenti.modo"})
        EXPECT_FALSE(settings->Contains(QString::fromLatin1(chiave))) << chiave;
}

TEST_F(FinestraImpostazioniTest, LoadsWhatIsStoredAndSavesTheFormTrimmed)
{
    struct Caso {
        const char* modo;
        int indice;          // shown
        const char* salvato; // stored again by "Salva"
    };
    // A mode that is not one of the three keys, exactly, shows the first one.
    for (const Caso& caso : {Caso{"mano", 2, "mano"}, Caso{"automatico", 0, "automatico"},
                             Caso{"Mano", 0, "automatico"}, Caso{"sempre", 0, "automatico"}}) {
        SCOPED_TRACE(caso.modo);
        // Each switch is the opposite of its default, so a control that ignored the file would be
        // noticed.
        Scrivi(QByteArray("[cantor]\nattivo=true\nindirizzo=http://127.0.0.1:9\nvoce=aria\nleggi_righe=true\n"
                          "avvisi=false\ninvio_dettatura=false\n[aggiornamenti]\nmodo=") +
               caso.modo + "\n");
        Mostra();
        EXPECT_TRUE(Spunta("attivo")->isChecked());
        EXPECT_EQ(Casella("indirizzo")->text(), "http://127.0.0.1:9");
        EXPECT_EQ(Casella("voce")->text(), "aria");
        EXPECT_TRUE(Spunta("leggiRighe")->isChecked());
        EXPECT_FALSE(Spunta("avvisi")->isChecked());
        EXPECT_FALSE(Spunta("invioDettatura")->isChecked());
        // "Mano" differs from "mano" only by its capital, yet shows index 0 and is saved as
        // "automatico". A missing key is another case: it shows "avvisa".
        EXPECT_EQ(Modo()->currentIndex(), caso.indice);

        Casella("indirizzo")->setText("  https://cantor.example:8443/base  ");
        Casella("voce")->setText("\tbasso ");
        // Only two switches are changed. The other two must come back from the save as they were
        // loaded.
        Spunta("attivo")->setChecked(false);
        Spunta("avvisi")->setChecked(true);
        Premi("salva");
        ASSERT_TRUE(Entro([&] { return esito.has_value(); }));
        EXPECT_TRUE(*esito);
        EXPECT_FALSE(finestra->isVisible());

        // In the file itself, at once.
        Apri();
        // Each fallback differs from the expected value, so a key missing from the file fails the
        // check instead of passing by default.
        EXPECT_FALSE(settings->GetBool("cantor.attivo", true));
        EXPECT_EQ(settings->GetString("cantor.indirizzo", ""), "https://cantor.example:8443/base");
        EXPECT_EQ(settings->GetString("cantor.voce", ""), "basso");
        EXPECT_TRUE(settings->GetBool("cantor.leggi_righe", false));
        EXPECT_TRUE(settings->GetBool("cantor.avvisi", false));
        EXPECT_FALSE(settings->GetBool("cantor.invio_dettatura", true));
        EXPECT_EQ(settings->GetString("aggiornamenti.modo", ""), caso.salvato);
        EXPECT_FALSE(Testo().contains("chiave"));
    }
}

TEST_F(FinestraImpostazioniTest, RefusesAnAddressThatIsNotAbsolute)
{
    FinestraImpostazioni& f = Mostra();
    const QString prima = Testo();
    // In order: empty, blank, no scheme, a bare name, a relative path, a scheme without a host,
    // and a scheme that is not a web one. All get the same message.
    for (const char* indirizzo : {"", "   ", "127.0.0.1:11435", "localhost", "cantor/v1", "http://", "file:///tmp/x"}) {
        SCOPED_TRACE(indirizzo);
        Casella("indirizzo")->setText(QString::fromLatin1(indirizzo));
        Spunta("attivo")->setChecked(true);
        Premi("salva");
        EXPECT_EQ(f.TestoStato(), "indirizzo non valido (es. http://127.0.0.1:11435)");
        EXPECT_TRUE(f.isVisible());
        EXPECT_FALSE(f.Salvato());
        // The address is checked before anything is stored: the ticked switch of the same form
        // must not slip through.
        EXPECT_FALSE(settings->Contains("cantor.attivo"));
    }
    EXPECT_EQ(Testo(), prima);
    f.close();
    ASSERT_TRUE(Entro([&] { return esito.has_value(); }));
    EXPECT_FALSE(*esito);
}

TEST_F(FinestraImpostazioniTest, ATokenTheCredentialStoreCannotKeepIsNotWrittenAnywhere)
{
    FinestraImpostazioni& f = Mostra();
    Spunta("attivo")->setChecked(true);
    Casella("chiave")->setText("  segreto-123  ");
    Premi("salva");
    // The status line says so; the rest is saved, and the window stays open to be read.
    EXPECT_TRUE(f.TestoStato().startsWith("chiave non salvata: ")) << f.TestoStato().toStdString();
    // The text between the two checked ends is the store's own reason, which is left open here.
    EXPECT_TRUE(f.TestoStato().endsWith("(le altre impostazioni sono salvate)"));
    EXPECT_FALSE(f.TestoStato().contains("segreto"));
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.Salvato());
    const QString testo = Testo();
    // A second settings object reads the file itself, so the value is known to be on disk and not
    // just in memory.
    EXPECT_TRUE(FONDA::FSettings::Open(File())->GetBool("cantor.attivo", false)) << testo.toStdString();
    EXPECT_FALSE(testo.contains("segreto")) << testo.toStdString();
    EXPECT_FALSE(testo.contains("chiave")) << testo.toStdString();
    // Something was saved, however the window is closed afterwards.
    Premi("annulla");
    // Annulla gives false in the other test; here the earlier partial save decides, and the result
    // is true.
    ASSERT_TRUE(Entro([&] { return esito.has_value(); }));
    EXPECT_TRUE(*esito);
}

TEST_F(FinestraImpostazioniTest, ProvaAsksTheTypedAddressWithTheTypedToken)
{
    ServerCantor server;
    RispostaCantor stato;
    // Each field shows up in the status line checked below, with "gpu":true becoming the final
    // "GPU".
    stato.corpo = R"({"versione":"1.4.2","voce_di_serie":"aria","ascolto_di_serie":"whisper-small","lingua":"it","gpu":true})";
    server.Imposta("/v1/stato", stato);
    RispostaCantor parla;
    parla.corpo = R"({"id":"u1"})";
    server.Imposta("/v1/voce/parla", parla);

    // The stored address is a port where nobody answers: the test must use the form's.
    const int chiusa = PortaChiusa();
    Scrivi("[cantor]\nindirizzo=http://127.0.0.1:" + QByteArray::number(chiusa) + "\n");
    FinestraImpostazioni& f = Mostra();
    // The blanks around the address check that the test trims it as saving does.
    Casella("indirizzo")->setText(QString::fromStdString(" " + server.Base() + " "));
    Casella("chiave")->setText("tok-1");
    Premi("prova");
    // Must be read before events run again: the answer replaces this text.
    EXPECT_EQ(f.TestoStato(), "provo...");
    ASSERT_TRUE(Entro([&] { return f.TestoStato() != "provo..."; }));
    EXPECT_EQ(f.TestoStato(), "CANTOR 1.4.2 risponde: voce aria, ascolto whisper-small, lingua it, GPU");
    // After asking for the state, the test also has the server speak, so a second request is
    // expected.
    ASSERT_TRUE(server.Aspetta("/v1/voce/parla", 1));
    const auto richieste = server.Richieste();
    ASSERT_FALSE(richieste.empty());
    EXPECT_EQ(richieste.front().percorso, "/v1/stato");
    // The token comes straight from the box; it has not been saved.
    EXPECT_EQ(richieste.front().Intestazione("authorization"), "Bearer tok-1");

    // Nobody there: the test's own text, and nothing was stored meanwhile.
    const QString altro = "http://127.0.0.1:" + QString::number(chiusa);
    Casella("indirizzo")->setText(altro);
    Premi("prova");
    // The wait works only because the click has already put "provo..." in place of the previous
    // answer.
    ASSERT_TRUE(Entro([&] { return f.TestoStato() != "provo..."; }));
    EXPECT_TRUE(f.TestoStato().startsWith("CANTOR non risponde su " + altro + ": nessun CANTOR su "))
        << f.TestoStato().toStdString();
    EXPECT_FALSE(settings->Contains("cantor.attivo"));
}

} // namespace Nivara::Test

namespace Nivara::Test {

// "non chiederlo piu'" is undone here; a store without the key keeps asking and gets no key written.
TEST_F(FinestraImpostazioniTest, TheClosingQuestionCanBeTurnedBackOn)
{
    Mostra();
    EXPECT_TRUE(Spunta("chiediChiusura")->isChecked());
    EXPECT_EQ(Spunta("chiediChiusura")->text(), "Chiedi prima di chiudere connessioni attive");
    Premi("salva");
    ASSERT_TRUE(Entro([&] { return esito.has_value(); }));
    EXPECT_FALSE(Testo().contains("[chiusura]")) << Testo().toStdString();

    Scrivi("[chiusura]\nchiedi = false\n");
    Mostra();
    EXPECT_FALSE(Spunta("chiediChiusura")->isChecked());
    Spunta("chiediChiusura")->setChecked(true);
    Premi("salva");
    ASSERT_TRUE(Entro([&] { return esito.has_value(); }));
    EXPECT_TRUE(*esito);
    EXPECT_TRUE(Testo().contains("[chiusura]\nchiedi = true")) << Testo().toStdString();
}

} // namespace Nivara::Test

namespace Nivara::Test {

// The bell and the activity marks: both on for a store without the keys (and no key written for them),
// each turned off and back on here.
TEST_F(FinestraImpostazioniTest, CampanelloEAttivitaSiSpengonoESiRiaccendono)
{
    Mostra();
    EXPECT_TRUE(Spunta("campanella")->isChecked());
    EXPECT_TRUE(Spunta("attivita")->isChecked());
    Premi("salva");
    ASSERT_TRUE(Entro([&] { return esito.has_value(); }));
    EXPECT_FALSE(Testo().contains("campanella")) << Testo().toStdString();
    EXPECT_FALSE(Testo().contains("attivita")) << Testo().toStdString();

    Mostra();
    Spunta("campanella")->setChecked(false);
    Spunta("attivita")->setChecked(false);
    Premi("salva");
    ASSERT_TRUE(Entro([&] { return esito.has_value(); }));
    EXPECT_TRUE(Testo().contains("campanella = false")) << Testo().toStdString();
    EXPECT_TRUE(Testo().contains("attivita = false")) << Testo().toStdString();

    Mostra();
    EXPECT_FALSE(Spunta("campanella")->isChecked());
    EXPECT_FALSE(Spunta("attivita")->isChecked());
    Spunta("attivita")->setChecked(true);
    Premi("salva");
    ASSERT_TRUE(Entro([&] { return esito.has_value(); }));
    EXPECT_TRUE(Testo().contains("campanella = false")) << Testo().toStdString();
    EXPECT_TRUE(Testo().contains("attivita = true")) << Testo().toStdString();
}

} // namespace Nivara::Test

namespace Nivara::Test {

// A build that looks for no updates says so in the card, and its mode cannot be chosen; with a list to look
// at (the variable), the card explains the check and the mode is there to choose.
TEST_F(FinestraImpostazioniTest, TheUpdatesCardOfABuildWithoutASiteSaysSo)
{
    const QByteArray prima = qgetenv("NIVARA_AGGIORNAMENTI");
    qunsetenv("NIVARA_AGGIORNAMENTI");
    const std::optional<QString> senza = Aggiornamenti::SenzaSito();
    Mostra();
    const QList<QLabel*> etichette = finestra->findChildren<QLabel*>();
    const bool detto = std::any_of(etichette.begin(), etichette.end(),
                                   [&](const QLabel* l) { return senza && l->text() == *senza; });
    if (senza) {
        EXPECT_TRUE(detto);
        EXPECT_FALSE(Modo()->isEnabled());
    }
    qputenv("NIVARA_AGGIORNAMENTI", prima);
    Mostra();
    EXPECT_TRUE(Modo()->isEnabled());
}

} // namespace Nivara::Test
