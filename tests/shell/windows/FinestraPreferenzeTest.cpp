// The terminal preferences in the real main window: the settings window's terminal card stores only what
// was changed and every open terminal takes it at once; the F keys the user keeps stay the program's
// commands while connected; Ctrl+Shift+T opens a local shell when chosen, whose exit code ends the session.

#include "FinestraProva.h"

#include "fui/logview/FLogWindow.h"
#include "shell/session/PreferenzeTerminale.h"
#include "shell/windows/FinestraImpostazioni.h"
#include "terminal/view/FTerminaleVista.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

namespace Nivara {
namespace {

using Test::Ascolto;
using Test::FinestraProva;

int Schede(FinestraPrincipale& f)
{
    return f.findChild<QTabWidget*>()->count();
}

TEST_F(FinestraProva, TheTerminalCardStoresWhatChangedAndEveryOpenTerminalTakesItAtOnce)
{
    FinestraPrincipale& f = Mostra();
    SessioneTerminale* s = f.Attiva();
    FONDA::RENDER::FTerminaleVista* vista = s->Vista();
    // Today's terminal before anything is stored.
    EXPECT_EQ(vista->Corpo(), 13);
    EXPECT_EQ(vista->Interlinea(), 1.0);
    EXPECT_EQ(vista->Terminale().MassimoStorico(), 10000);
    EXPECT_EQ(vista->CodiceCursore(), 2);
    EXPECT_FALSE(vista->CopiaSelezione());
    const double altezza = vista->AltezzaCella();

    auto* impostazioni = new FinestraImpostazioni(*settings, &f);
    std::optional<bool> esito;
    impostazioni->Apri().Then([&](bool salvato) { esito = salvato; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(impostazioni));
    const auto di = [&](const char* nome) {
        QWidget* controllo = impostazioni->findChild<QWidget*>(QString::fromLatin1(nome));
        EXPECT_NE(controllo, nullptr) << nome;
        return controllo;
    };
    // Only fixed-pitch families are offered, after the terminal's own list.
    auto* famiglia = static_cast<QComboBox*>(di("famiglia"));
    ASSERT_GE(famiglia->count(), 2);
    EXPECT_EQ(famiglia->itemText(0), "Di serie");
    for (int i = 1; i < famiglia->count(); ++i)
        EXPECT_TRUE(QFontDatabase::isFixedPitch(famiglia->itemText(i))) << famiglia->itemText(i).toStdString();
    auto* storico = static_cast<QSpinBox*>(di("storico"));
    EXPECT_EQ(storico->minimum(), 1000);
    EXPECT_EQ(storico->maximum(), 100000);
    EXPECT_EQ(storico->value(), 10000);
    EXPECT_EQ(static_cast<QComboBox*>(di("cursore"))->currentText(), "Blocco");
    EXPECT_TRUE(static_cast<QCheckBox*>(di("chiediIncolla"))->isChecked());
    EXPECT_TRUE(static_cast<QCheckBox*>(di("campanella"))->isChecked());
    EXPECT_TRUE(static_cast<QCheckBox*>(di("attivita"))->isChecked());

    static_cast<QSpinBox*>(di("corpo"))->setValue(17);
    static_cast<QDoubleSpinBox*>(di("interlinea"))->setValue(1.5);
    storico->setValue(2000);
    static_cast<QComboBox*>(di("cursore"))->setCurrentIndex(2);
    static_cast<QCheckBox*>(di("lampeggio"))->setChecked(true);
    static_cast<QCheckBox*>(di("copiaSelezione"))->setChecked(true);
    static_cast<QCheckBox*>(di("tastoF12"))->setChecked(true);
    QTest::mouseClick(impostazioni->findChild<QPushButton*>(QStringLiteral("salva")), Qt::LeftButton);
    ASSERT_TRUE(Entro([&] { return esito.has_value(); }));
    EXPECT_TRUE(*esito);

    // The open terminal, at once.
    EXPECT_EQ(vista->Corpo(), 17);
    EXPECT_EQ(vista->Interlinea(), 1.5);
    EXPECT_GT(vista->AltezzaCella(), altezza * 1.5 * 17 / 13 - 2);
    EXPECT_EQ(vista->Terminale().MassimoStorico(), 2000);
    EXPECT_EQ(vista->CodiceCursore(), 5); // a blinking bar
    EXPECT_TRUE(vista->Lampeggio());
    EXPECT_TRUE(vista->CopiaSelezione());
    EXPECT_EQ(vista->TastiLasciati(), QList<int>{Qt::Key_F12});
    // A terminal opened afterwards too.
    f.NuovaSessione();
    EXPECT_EQ(f.Attiva()->Vista()->Terminale().MassimoStorico(), 2000);
    EXPECT_EQ(f.Attiva()->Vista()->Interlinea(), 1.5);

    // In the file: what was changed, nothing of what was left alone.
    const QString file = File();
    for (const char* scritto : {"carattere = 17", "interlinea = 1.5", "storico = 2000", "cursore = barra",
                                "lampeggio = true", "copia_selezione = true"})
        EXPECT_TRUE(file.contains(QString::fromLatin1(scritto))) << scritto << "\n" << file.toStdString();
    for (const char* lasciato : {"famiglia", "campanella", "attivita", "ctrl_shift_t", "[terminale.incolla]"})
        EXPECT_FALSE(file.contains(QString::fromLatin1(lasciato))) << lasciato << "\n" << file.toStdString();
    EXPECT_TRUE(file.contains("[terminale.tasti]\nf12 = true")) << file.toStdString();
}

TEST_F(FinestraProva, AKeptFKeyStaysTheProgramsCommandWhileConnectedTheOthersReachThePeer)
{
    Ascolto ascolto;
    Scrivi("[terminale.tasti]\nf12 = true\n");
    Rete("eco", ascolto.Porta());
    FinestraPrincipale& f = Mostra();
    SessioneTerminale* s = f.Attiva();
    s->Vista()->setFocus();
    s->Nucleo().Avvia(QStringLiteral("eco"));
    ASSERT_TRUE(Entro([&] { return s->TrasportoA() != nullptr; }));
    Nivara::Test::Capo capo = ascolto.Accetta();
    ASSERT_TRUE(capo.Valido());

    QTest::keyClick(s->Vista(), Qt::Key_F5);
    EXPECT_EQ(capo.Leggi(5), QByteArray("\x1b[15~"));
    QTest::keyClick(s->Vista(), Qt::Key_F12);
    ASSERT_NE(FUI::FLogWindow::Existing(), nullptr);
    EXPECT_TRUE(FUI::FLogWindow::Existing()->isVisible());
    FUI::FLogWindow::Existing()->hide();
    EXPECT_NE(s->TrasportoA(), nullptr);

    // Given back to the program by a change of the preferences, at once.
    PreferenzeTerminale p = PreferenzeTerminale::Leggi(*settings);
    const PreferenzeTerminale prima = p;
    p.F12 = false;
    p.Scrivi(*settings, prima);
    PreferenzeTerminale::Annuncia();
    Attiva(&f);
    s->Vista()->setFocus();
    QTest::keyClick(s->Vista(), Qt::Key_F12);
    EXPECT_EQ(capo.Leggi(5), QByteArray("\x1b[24~"));
    EXPECT_FALSE(FUI::FLogWindow::Existing()->isVisible());
}

TEST_F(FinestraProva, CtrlShiftTOpensALocalShellWhenChosenAndItsExitCodeEndsTheSession)
{
    FinestraPrincipale& f = Mostra();
    // As before: an empty terminal.
    QTest::keyClick(f.Attiva()->Vista(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(Schede(f), 2);
    EXPECT_EQ(f.Attiva()->TrasportoA(), nullptr);

    PreferenzeTerminale p = PreferenzeTerminale::Leggi(*settings);
    const PreferenzeTerminale prima = p;
    p.CtrlShiftTShell = true;
    p.Scrivi(*settings, prima);
    settings->Save();
    PreferenzeTerminale::Annuncia();
    EXPECT_TRUE(File().contains("ctrl_shift_t = shell")) << File().toStdString();

    QTest::keyClick(f.Attiva()->Vista(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(Schede(f), 3);
    SessioneTerminale* shell = f.Attiva();
    ASSERT_TRUE(Entro([&] { return shell->TrasportoA() != nullptr; }));
    EXPECT_TRUE(shell->TrasportoA()->Nome().startsWith("Locale ")) << shell->TrasportoA()->Nome().toStdString();
    shell->Vista()->setFocus();
    QTest::keyClicks(shell->Vista(), "echo \"somma $((40+2)) $TERM\"");
    QTest::keyClick(shell->Vista(), Qt::Key_Return);
    EXPECT_TRUE(SulloSchermo(*shell, "somma 42 xterm-256color")) << shell->McpSchermo(0).toStdString();
    QTest::keyClicks(shell->Vista(), "exit 3");
    QTest::keyClick(shell->Vista(), Qt::Key_Return);
    EXPECT_TRUE(SulloSchermo(*shell, "[processo uscito con codice 3]")) << shell->McpSchermo(0).toStdString();
    EXPECT_TRUE(Entro([&] { return shell->TrasportoA() == nullptr; }));
    // The shell is no saved connection: the last one chosen stays as it was.
    EXPECT_EQ(settings->GetString("terminale.ultima", {}), "");
}

} // namespace
} // namespace Nivara
