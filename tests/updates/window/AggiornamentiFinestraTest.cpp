#include "updates/window/AggiornamentiFinestra.h"

#include "fonda/settings/FSettings.h"
#include "fonda/updates/FAggiornamento.h"
#include "fui/dialogs/FDialogBox.h"
#include "fui/kit/KitTestApp.h"
#include "StampaQString.h"
#include "support/CartellaImpostazioni.h"
#include "updates/flow/SitoProva.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

using Nivara::AggiornamentiFinestra;
using Nivara::Aggiornamenti;
using Nivara::AmbienteAggiornamenti;
using Nivara::Test::Aspetta;
using Nivara::Test::RispostaProva;
using Nivara::Test::ServerProva;
using Nivara::Test::SitoProva;

namespace {

// The download replaces the title for a while, so the tests compare with this to see it restored.
const QString Titolo = "NIVARA - Terminale 1";
// Follows the text of the questions whose acceptance closes the window; the plain notices don't
// have it.
const QString Avviso = "\n\nNIVARA si chiude (le connessioni aperte si chiudono), si aggiorna e riparte.";

// A shown window standing in for the main window, its settings, and the site.
class FinestraProva : public testing::Test {
protected:
    void SetUp() override
    {
        // What a build without the check shows is tried by SenzaSitoNessunaRichiesta alone.
        if (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) != "SenzaSitoNessunaRichiesta")
            NIVARA_SALTA_SENZA_CONTROLLO();
        Nivara::Test::ResetTheme();
        finestra.setWindowTitle(Titolo);
        finestra.resize(800, 500);
        finestra.show();
        settings = cartella.Apri();
    }

    // The flow over the window; the download page is not really opened.
    std::unique_ptr<AggiornamentiFinestra> Flusso(bool installabile, const QString& modo = QString())
    {
        // An empty modo leaves the setting as it is, so a mode set earlier in the same test stays
        // in force.
        if (!modo.isEmpty())
            settings->Change("aggiornamenti.modo", modo);
        auto flusso = std::make_unique<AggiornamentiFinestra>(&finestra, *settings,
                                                              Aggiornamenti(sito.Ambiente(installabile)));
        flusso->ApriIndirizzo = [this](const QUrl& indirizzo) {
            aperto = indirizzo;
            return true;
        };
        // The connection ends with the flow that sends the signal, so a flow from an earlier round
        // can't raise the counter.
        QObject::connect(flusso.get(), &AggiornamentiFinestra::Concluso, [this] { ++conclusi; });
        return flusso;
    }

    // The one dialog open over the window, waiting for it to come.
    FUI::FDialogBox* Dialogo()
    {
        // Stays null if no dialog comes within the limit of Aspetta. The failure is recorded here,
        // but callers must still test the pointer before using it.
        FUI::FDialogBox* trovato = nullptr;
        EXPECT_TRUE(Aspetta([&] {
            trovato = Aperto();
            return trovato != nullptr;
        }));
        return trovato;
    }

    FUI::FDialogBox* Aperto() const
    {
        // Hidden dialogs are skipped, since a closed one can remain a child of the window until it
        // is deleted.
        for (auto* dialogo : finestra.findChildren<FUI::FDialogBox*>())
            if (dialogo->isVisible())
                return dialogo;
        return nullptr;
    }

    // The texts come in the order of Buttons(); index 1 is the button that goes ahead when there
    // are two.
    static QStringList Pulsanti(const FUI::FDialogBox* dialogo)
    {
        QStringList testi;
        for (const QPushButton* pulsante : dialogo->Buttons())
            testi << pulsante->text();
        return testi;
    }

    // Compares with the total since the last reset: a second check in the same test has to ask for
    // 2, or the end of the first would satisfy it at once.
    bool Concluso(int quanti = 1)
    {
        return Aspetta([&] { return conclusi >= quanti; });
    }

    QApplication& app = Nivara::Test::KitApp();
    SitoProva sito;
    Nivara::Test::CartellaImpostazioni cartella;
    QWidget finestra;
    std::unique_ptr<FONDA::FSettings> settings;
    std::optional<QUrl> aperto;
    int conclusi = 0;
};

// What each outcome shows, asked from the menu and at start-up.
TEST_F(FinestraProva, OgniEsitoIlSuoDialogo)
{
    const QString avvisoLinux = AmbienteAggiornamenti::NonInstallabileDiQuestaBuild().value_or(QString());
    struct Caso {
        const char* nome;
        std::function<void()> prepara;
        bool installabile;
        bool manuale;
        QString log;
        std::optional<FUI::FDialogKind> tipo; // none: no dialog at all
        QString testo;
        QStringList pulsanti;
        int premuto;
        bool paginaAperta;
    };
    const std::string senzaFirma = "/senza-firma/aggiornamenti.json";
    const QString elencoSenzaFirma = sito.Server().Url(senzaFirma).toString();
    const auto nuova = [this] {
        sito.Pubblica(SitoProva::Lista("1.3.0", {sito.Pacchetto("/p/n.run", "pacchetto")}));
    };
    const auto stessa = [this] { sito.Pubblica(SitoProva::Lista("1.2.0", {}, "")); };
    const auto rotta = [&] {
        sito.Usa(senzaFirma);
        RispostaProva r;
        r.corpo = SitoProva::Lista("1.3.0").toStdString();
        sito.Server().Imposta(senzaFirma, r);
    };
    const QString testaNuova = "C'e' NIVARA 1.3.0 (questo e' il 1.2.0).\n\nnovita' varie";
    const Caso casi[] = {
        {"aggiornato_a_mano", stessa, true, true, "aggiornamenti: Aggiornato (sul sito 1.2.0)",
         FUI::FDialogKind::Info, "NIVARA 1.2.0 e' l'ultima versione.", {"OK"}, 0, false},
        {"aggiornato_all_avvio", stessa, true, false, "aggiornamenti: Aggiornato (sul sito 1.2.0)", std::nullopt, {},
         {}, 0, false},
        {"errore_a_mano", rotta, true, true,
         "aggiornamenti: Errore: sul sito non c'e' " + elencoSenzaFirma + " (404)", FUI::FDialogKind::Warning,
         "Non riesco a cercare gli aggiornamenti: sul sito non c'e' " + elencoSenzaFirma + " (404)", {"OK"}, 0,
         false},
        {"errore_all_avvio", rotta, true, false,
         "aggiornamenti: Errore: sul sito non c'e' " + elencoSenzaFirma + " (404)", std::nullopt, {}, {}, 0, false},
        {"solo_avviso_apre_la_pagina", nuova, false, false,
         "aggiornamenti: SoloAvviso (sul sito 1.3.0): " + avvisoLinux, FUI::FDialogKind::Info,
         testaNuova + "\n\n" + avvisoLinux + ".", {"Chiudi", "Apri la pagina Download"}, 1, true},
        {"solo_avviso_chiuso", nuova, false, true, "aggiornamenti: SoloAvviso (sul sito 1.3.0): " + avvisoLinux,
         FUI::FDialogKind::Info, testaNuova + "\n\n" + avvisoLinux + ".", {"Chiudi", "Apri la pagina Download"}, 0,
         false},
        {"disponibile_piu_tardi", nuova, true, false, "aggiornamenti: Disponibile (sul sito 1.3.0)",
         FUI::FDialogKind::Question, testaNuova + Avviso, {"Piu' tardi", "Scarica, installa e riavvia"}, 0, false},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        sito.Usa(std::string("/") + caso.nome + "/aggiornamenti.json");
        caso.prepara();
        aperto.reset();
        conclusi = 0;
        auto flusso = Flusso(caso.installabile);

        flusso->CercaAggiornamenti(caso.manuale);
        // Running, unless a check with nothing to show had its answer before the call returned (a local
        // site on a loaded machine can be that quick).
        EXPECT_TRUE(flusso->InCorso() || (!caso.tipo && conclusi == 1));
        if (caso.tipo) {
            FUI::FDialogBox* dialogo = Dialogo();
            ASSERT_NE(dialogo, nullptr);
            EXPECT_EQ(dialogo->Kind(), *caso.tipo);
            EXPECT_EQ(dialogo->windowTitle(), "Aggiornamenti");
            EXPECT_EQ(dialogo->Message()->text(), caso.testo);
            EXPECT_EQ(Pulsanti(dialogo), caso.pulsanti);
            EXPECT_TRUE(dialogo->Buttons().last()->isDefault());
            EXPECT_EQ(conclusi, 0); // the check lasts as long as its dialog
            dialogo->Press(caso.premuto);
        }
        ASSERT_TRUE(Concluso());
        EXPECT_FALSE(flusso->InCorso());
        EXPECT_EQ(Aperto(), nullptr);
        EXPECT_TRUE(Nivara::Test::NelLog(caso.log));
        EXPECT_EQ(aperto, caso.paginaAperta ? std::optional<QUrl>(FONDA::FAggiornamento::PaginaDownload())
                                            : std::nullopt);
        // Nothing is downloaded without asking.
        EXPECT_EQ(sito.Server().Richieste("/p/n.run"), 0);
        EXPECT_EQ(finestra.windowTitle(), Titolo);
    }
}

TEST_F(FinestraProva, UnControlloAllaVolta)
{
    sito.Pubblica(SitoProva::Lista("1.2.0"));
    auto flusso = Flusso(true);
    flusso->CercaAggiornamenti(true);
    FUI::FDialogBox* dialogo = Dialogo();
    ASSERT_NE(dialogo, nullptr);
    // Requests while the first check (and its dialog) runs are ignored.
    flusso->CercaAggiornamenti(true);
    flusso->CercaAggiornamenti(false);
    // Gives a second dialog the chance to appear; without it the count below would prove little.
    // That count includes hidden dialogs.
    QCoreApplication::processEvents();
    EXPECT_EQ(finestra.findChildren<FUI::FDialogBox*>().size(), 1);
    dialogo->Press(0);
    ASSERT_TRUE(Concluso());
    // One request in total: the calls made meanwhile were dropped, not queued to run after the
    // dialog closed.
    EXPECT_EQ(sito.Server().Richieste("/download/aggiornamenti.json"), 1);

    flusso->CercaAggiornamenti(true);
    ASSERT_NE(Dialogo(), nullptr);
    Dialogo()->Press(0);
    // The counter was not reset, so the end of this second check brings it to 2.
    ASSERT_TRUE(Concluso(2));
    EXPECT_EQ(sito.Server().Richieste("/download/aggiornamenti.json"), 2);
}

TEST_F(FinestraProva, AllAvvioSecondoIlModo)
{
    sito.Pubblica(SitoProva::Lista("1.2.0"));
    // The flow is a temporary that is gone after this statement; what counts is that the mode
    // "mano" refuses to plan a check.
    EXPECT_FALSE(Flusso(true, "mano")->PianificaAllAvvio(0));

    settings->Remove("aggiornamenti.modo"); // the default, "avvisa"
    auto flusso = Flusso(true);
    EXPECT_TRUE(flusso->PianificaAllAvvio(0));
    ASSERT_TRUE(Concluso());
    EXPECT_EQ(sito.Server().Richieste("/download/aggiornamenti.json"), 1);
    EXPECT_EQ(Aperto(), nullptr); // not manual: an up-to-date program says nothing
}

// A build without an update site sends no request at start, and the menu item says why.
TEST_F(FinestraProva, SenzaSitoNessunaRichiesta)
{
    if (!FONDA::FAggiornamento::Sito().isEmpty())
        GTEST_SKIP() << "this build names a maker's site";
    sito.Pubblica(SitoProva::Lista("1.2.0"));
    const QByteArray variabile = qgetenv(Aggiornamenti::VariabileIndirizzo);
    qunsetenv(Aggiornamenti::VariabileIndirizzo);
    auto flusso = Flusso(true);
    EXPECT_FALSE(flusso->PianificaAllAvvio(0));
    flusso->CercaAggiornamenti(true);
    FUI::FDialogBox* dialogo = Dialogo();
    ASSERT_NE(dialogo, nullptr);
    EXPECT_EQ(dialogo->Message()->text(), Aggiornamenti::SenzaSito().value_or("?"));
    dialogo->Press(0);
    ASSERT_TRUE(Concluso());
    qputenv(Aggiornamenti::VariabileIndirizzo, variabile);
    EXPECT_EQ(sito.Server().Richieste("/download/aggiornamenti.json"), 0);
}

// Asked from the menu in the "automatico" mode: nothing is downloaded before the question; once accepted, the
// title tells about the download and comes back when it has failed.
TEST_F(FinestraProva, ScaricaConIlTitoloCheLoDice)
{
    // A server apart from the site's, so that it can be taken down in the middle of the download
    // while the list stays available.
    auto pacchetti = std::make_unique<ServerProva>();
    RispostaProva lento;
    lento.corpo = std::string(100000, 'x');
    // The answer stops after 1000 of its 100000 bytes, so the download can't finish before the
    // test has looked at the title.
    lento.fermaDopo = 1000;
    pacchetti->Imposta("/lento.run", lento);
    // Written by hand because SitoProva::Pacchetto would serve the package from the site's own
    // server.
    const QByteArray voce = "{\"url\":\"" + pacchetti->Url("/lento.run").toString().toUtf8()
                            + "\",\"piattaforma\":\"linux-x64\",\"sha256\":\""
                            + SitoProva::Sha(QByteArray(100000, 'x')).toUtf8() + "\",\"byte\":100000}";
    sito.Pubblica(SitoProva::Lista("1.3.0", {voce}));
    auto flusso = Flusso(true, "automatico");

    flusso->CercaAggiornamenti(true);
    FUI::FDialogBox* domanda = Dialogo();
    ASSERT_NE(domanda, nullptr);
    EXPECT_EQ(Pulsanti(domanda), (QStringList{"Piu' tardi", "Scarica, installa e riavvia"}));
    EXPECT_EQ(pacchetti->Richieste("/lento.run"), 0);
    domanda->Press(1);

    // Compared without waiting: the title has to change during the press itself.
    EXPECT_EQ(finestra.windowTitle(), QString("NIVARA - scarico l'aggiornamento 1.3.0") + QChar(0x2026));
    // The request must have arrived before the server goes away; otherwise the test could meet a
    // refused connection instead of a body cut short.
    ASSERT_TRUE(Aspetta([&] { return pacchetti->Richieste("/lento.run") == 1; }));
    EXPECT_TRUE(flusso->InCorso());
    pacchetti.reset(); // the body breaks off

    FUI::FDialogBox* avviso = Dialogo();
    ASSERT_NE(avviso, nullptr);
    EXPECT_EQ(avviso->Kind(), FUI::FDialogKind::Warning);
    EXPECT_TRUE(avviso->Message()->text().startsWith("Aggiornamento non scaricato: "))
        << avviso->Message()->text().toStdString();
    // The title is already back while the warning is still open.
    EXPECT_EQ(finestra.windowTitle(), Titolo);
    avviso->Press(0);
    ASSERT_TRUE(Concluso());
    EXPECT_TRUE(finestra.isVisible());
    // The 1000 bytes received must not remain, not even in a hidden file.
    EXPECT_TRUE(QDir(sito.CartellaPacchetti("1.3.0")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// At start-up in the "automatico" mode the package is downloaded before asking; accepting starts the installer
// (a script that writes down its arguments) and closes the window, unless the file changed since its check.
TEST_F(FinestraProva, AutomaticoInstallaERiavvia)
{
    const QString traccia = cartella.File("traccia");
    // The rename at the end makes the trace appear complete, so waiting for its existence is
    // enough.
    const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + traccia.toUtf8() + ".tmp' && mv '"
                              + traccia.toUtf8() + ".tmp' '" + traccia.toUtf8() + "'\n";
    sito.Pubblica(SitoProva::Lista("1.3.0", {sito.Pacchetto("/p/installa", script)}, ""));

    // The changed file goes first: that round must leave the window open and no trace, while the
    // other closes the window and writes the trace.
    for (bool cambiato : {true, false}) {
        SCOPED_TRACE(cambiato);
        // Without a fresh cache the second round could reuse a kept package, and the request count
        // at the end of the loop would not hold.
        sito.NuovaCache();
        conclusi = 0;
        finestra.show();
        auto flusso = Flusso(true, "automatico");
        flusso->CercaAggiornamenti(false);
        FUI::FDialogBox* domanda = Dialogo();
        ASSERT_NE(domanda, nullptr);
        EXPECT_EQ(domanda->Kind(), FUI::FDialogKind::Question);
        EXPECT_EQ(domanda->Message()->text(), "C'e' NIVARA 1.3.0 (questo e' il 1.2.0)." + Avviso);
        EXPECT_EQ(Pulsanti(domanda), (QStringList{"Piu' tardi", "Installa e riavvia"}));
        const QString file = sito.CartellaPacchetti("1.3.0") + "/installa";
        // The package is already there while the question is still open.
        EXPECT_EQ(Nivara::Test::ReadAll(file), script);
        // The replacement has the same length, so the refusal must come from the digest, as the
        // expected "(SHA-256 " shows.
        if (cambiato)
            Nivara::Test::WriteAll(file, QByteArray(script).replace("printf", "PRINTF"));
        domanda->Press(1);

        if (cambiato) {
            FUI::FDialogBox* avviso = Dialogo();
            ASSERT_NE(avviso, nullptr);
            EXPECT_EQ(avviso->Kind(), FUI::FDialogKind::Warning);
            EXPECT_TRUE(avviso->Message()->text().startsWith("L'installatore non parte: l'installatore " + file
                                                             + " non e' piu' quello verificato (SHA-256 "))
                << avviso->Message()->text().toStdString();
            EXPECT_FALSE(QFile::exists(file));
            avviso->Press(0);
            ASSERT_TRUE(Concluso());
            EXPECT_TRUE(finestra.isVisible());
            EXPECT_FALSE(QFile::exists(traccia));
        } else {
            ASSERT_TRUE(Concluso());
            EXPECT_FALSE(finestra.isVisible());
            // The window closes without waiting for the script, so the trace may come a little
            // later.
            ASSERT_TRUE(Aspetta([&] { return QFile::exists(traccia); }));
            // The whole text is compared, so this also shows that "--tutti" is absent: the program
            // folder given by Ambiente is not below "/opt".
            EXPECT_EQ(Nivara::Test::ReadAll(traccia),
                      "--silenzioso\n--avvia\n--aspetta\n" + QByteArray::number(QCoreApplication::applicationPid())
                          + "\n");
            EXPECT_TRUE(Nivara::Test::NelLog("aggiornamento 1.3.0: installatore avviato (" + file + ")"));
        }
        // The site lives through both rounds and its count adds up: 1 after the first, 2 after the
        // second.
        EXPECT_EQ(sito.Server().Richieste("/p/installa"), cambiato ? 1 : 2);
        EXPECT_EQ(finestra.windowTitle(), Titolo);
    }
}

} // namespace
