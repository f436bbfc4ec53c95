// The main window as the user meets it: where it opens, its menus and keys, its tabs of sessions,
// detaching and taking back, a real connection through F5, and the order of closing.

#include "FinestraProva.h"

#include "fui/dialogs/FDialogBox.h"
#include "fui/kit/FAva.h"
#include "fui/logview/FLogWindow.h"
#include "fui/themes/FTheme.h"
#include "terminal/model/FTerminale.h"
#include "shell/look/TemiColori.h"
#include "shell/windows/FinestraTerminale.h"
#include "terminal/view/FTerminaleVista.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <cmath>
#include <map>

namespace Nivara {
namespace {

using Test::Ascolto;
using Test::AscoltoMuto;
using Test::Capo;
using Test::FinestraProva;
using Test::Quiete;
using Test::Risorse;
using Test::Salvataggi;
using Test::ThreadChiamato;
using Test::TornaA;

// The menu of the bar whose title is that text, written with "_" before the access key.
QMenu* MenuDi(FinestraPrincipale& f, const QString& titolo)
{
    // Titles are compared after Mnemonic has turned "_" into Qt's "&", so "_File" finds the entry
    // whose text is "&File". The menu returned belongs to the bar.
    for (QAction* voce : f.BarraMenu()->actions())
        if (voce->text() == FUI::FAva::Mnemonic(titolo))
            return voce->menu();
    return nullptr;
}

// Finds an item either by its exact text, as for theme names, or by its access-key form without
// the shown key. For "_Copia" the item reads "&Copia", a tab and "Ctrl+C"; the part before the tab
// is what gets compared.
QAction* VoceDi(QMenu* menu, const QString& testo)
{
    // Passing a missing menu through as null lets the table test below fail on its own ASSERT,
    // with the menu and item named, instead of crashing here.
    if (!menu)
        return nullptr;
    for (QAction* voce : menu->actions())
        if (voce->text() == testo || voce->text().section(u'\t', 0, 0) == FUI::FAva::Mnemonic(testo))
            return voce;
    return nullptr;
}

// Searches the session's own command bar, wherever that bar is parented at the moment, by
// accessible name or by visible text. The first match wins, and null means that there is no such
// button.
QAbstractButton* BottoneBarra(SessioneTerminale* s, const QString& testo)
{
    for (auto* b : s->BarraComandi()->findChildren<QAbstractButton*>())
        if (b->accessibleName() == testo || b->text() == testo)
            return b;
    return nullptr;
}

TEST_F(FinestraProva, OpensCentredWhereItWasOrShrunkOntoTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto centro = [&](int w, int h) {
        return QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
    };
    const int w75 = std::min(static_cast<int>(std::lround(area.width() * 0.75)), 1100);
    const int h75 = std::min(static_cast<int>(std::lround(area.height() * 0.75)), 700);
    ASSERT_LT(600, area.width() * 0.9);
    ASSERT_LT(400, area.height() * 0.9);
    ASSERT_GT(1100, area.width() * 0.9) << "the default size must be too big for this screen";

    struct Caso {
        const char* nome;
        QByteArray sezione;
        QRect attesa;
        bool cornice = false; // centred with its frame
    } casi[] = {
        {"nothing stored: the default size is too big", "", centro(w75, h75)},
        {"a size without position: centred", "width = 600\nheight = 400\n", centro(600, 400)},
        {"a place that fits: kept", "x = 20\ny = 30\nwidth = 600\nheight = 400\n",
         QRect(area.x() + 20, area.y() + 30, 600, 400)},
        {"only x stored: centred", "x = 20\nwidth = 600\nheight = 400\n", centro(600, 400)},
        {"a stored size too big: 75 % and centred", "x = 20\ny = 30\nwidth = 3000\nheight = 2000\n",
         centro(w75, h75)},
        // Brought inside by the one rule of every window: the whole frame centred.
        {"partly off the right edge: centred",
         "x = " + QByteArray::number(area.right() - 100) + "\ny = 30\nwidth = 600\nheight = 400\n",
         centro(600, 400), true},
    };
    for (const Caso& c : casi) {
        Scrivi("[finestra.principale]\n" + c.sezione);
        Mostra();
        // The stored place is the frame's top-left corner with the inner size.
        QRect attesa = c.attesa;
        if (c.cornice) {
            const QSize cornice = finestra->frameGeometry().size();
            attesa.moveTopLeft(area.topLeft() + QPoint((area.width() - cornice.width()) / 2,
                                                       (area.height() - cornice.height()) / 2));
        }
        EXPECT_EQ(QRect(finestra->pos(), finestra->size()), attesa) << c.nome;
        finestra.reset();
        Smaltisci();
    }
}

TEST_F(FinestraProva, MenusHoldTheCommandsWithTheirAccessKeysAndShortcuts)
{
    FinestraPrincipale& f = Mostra();
    struct Voce {
        const char* menu;
        const char* testo;
        const char* tasto;   // a key of the window
        const char* mostrato; // a key only shown beside the item
    } voci[] = {
        {"_File", "_Connessioni…", "Ctrl+Shift+F2", ""},
        {"_File", "Conn_etti / disconnetti", "Ctrl+Shift+F5", ""},
        {"_File", "Claude (_MCP) attivo", "", ""},
        {"_File", "Collega _Claude (Code e Desktop)…", "", ""},
        {"_File", "_Impostazioni…", "", ""},
        {"_File", "_Esci", "", ""},
        {"_Modifica", "_Copia", "", "Ctrl+C"},
        {"_Modifica", "_Incolla", "", "Ctrl+Shift+V"},
        {"_Modifica", "_Seleziona tutto", "", ""},
        {"_Modifica", "_Pulisci schermo e storico", "", ""},
        {"_Visualizza", "Carattere più _grande", "Ctrl+=", ""},
        {"_Visualizza", "Carattere più _piccolo", "Ctrl+-", ""},
        {"_Visualizza", "Carattere _normale", "Ctrl+0", ""},
        {"_Visualizza", "_Tema della finestra", "", ""},
        {"_Visualizza", "C_olori del terminale", "", ""},
        {"_Visualizza", "_Esadecimale (terminale attivo)", "", ""},
        {"_Visualizza", "Riga di _comando", "", ""},
        {"_Visualizza", "_Reimposta terminale", "", ""},
        {"_Visualizza", "_Log", "Ctrl+Shift+F12", ""},
        {"Co_nnessione", "Invia _file…", "", ""},
        {"Co_nnessione", "Ri_cevi file…", "", ""},
        {"_Finestra", "_Nuovo terminale", "Ctrl+Shift+T", ""},
        {"_Finestra", "Nuovo _ponte (sniffer)…", "", ""},
        {"_Finestra", "Nuova shell _locale", "", ""},
        {"_Finestra", "R_inomina terminale…", "", ""},
        {"_Finestra", "_Stacca / riaggancia terminale", "", ""},
        {"_Finestra", "_Riaggancia tutti", "", ""},
        {"_Finestra", "_Chiudi terminale", "Ctrl+Shift+W", ""},
        {"_Finestra", "Scheda s_uccessiva", "Ctrl+Tab", ""},
        {"_Finestra", "Scheda pr_ecedente", "Ctrl+Shift+Tab", ""},
        {"M_acro", "_Gestisci macro…", "", ""},
        {"_?", "Collega _Claude (Code e Desktop)…", "", ""},
        {"_?", "Cerca _aggiornamenti…", "", ""},
        {"_?", "_Informazioni su NIVARA", "", ""},
    };
    for (const Voce& v : voci) {
        QAction* voce = VoceDi(MenuDi(f, v.menu), v.testo);
        ASSERT_NE(voce, nullptr) << v.menu << " " << v.testo;
        const QString mostrato = QString::fromUtf8(v.mostrato);
        EXPECT_EQ(voce->text(), FUI::FAva::Mnemonic(v.testo) + (mostrato.isEmpty() ? "" : "\t" + mostrato)) << v.testo;
        EXPECT_EQ(voce->shortcut(), QKeySequence(QString::fromUtf8(v.tasto))) << v.testo;
    }
    QStringList barra;
    for (QAction* voce : f.BarraMenu()->actions())
        barra << voce->text();
    EXPECT_EQ(barra, QStringList({"&File", "Co&nnessione", "&Modifica", "&Visualizza", "&Finestra", "M&acro", "V&oce", "&?"}));
    // The bridge item sits right after "Nuovo terminale".
    const QList<QAction*> finestre = MenuDi(f, "_Finestra")->actions();
    EXPECT_EQ(finestre.indexOf(VoceDi(MenuDi(f, "_Finestra"), "Nuovo _ponte (sniffer)…")), 1);

    QStringList aiuto;
    for (QAction* voce : MenuDi(f, "_?")->actions())
        aiuto << voce->text();
    EXPECT_EQ(aiuto, QStringList({FUI::FAva::Mnemonic("Collega _Claude (Code e Desktop)…"),
                                  FUI::FAva::Mnemonic("Cerca _aggiornamenti…"),
                                  FUI::FAva::Mnemonic("_Informazioni su NIVARA")}));
    // Without a voice client the voice menu is not shown.
    EXPECT_FALSE(MenuDi(f, "V_oce")->menuAction()->isVisible());

    // The window theme offers its three modes; the colours list the themes after the window's own.
    EXPECT_EQ(VoceDi(MenuDi(f, "_Visualizza"), "_Tema della finestra")->menu()->actions().size(), 3);
    QStringList colori;
    for (QAction* voce : VoceDi(MenuDi(f, "_Visualizza"), "C_olori del terminale")->menu()->actions())
        if (!voce->isSeparator())
            colori << voce->text();
    ASSERT_EQ(colori.size(), static_cast<qsizetype>(TemiColori::Tutti().size() + 1));
    EXPECT_EQ(colori.front(), "Come la finestra");

    // A window key reaches its command even while the terminal has the focus.
    f.Attiva()->Vista()->setFocus();
    QTest::keyClick(f.Attiva()->Vista(), Qt::Key_F12);
    ASSERT_NE(FUI::FLogWindow::Existing(), nullptr);
    EXPECT_TRUE(FUI::FLogWindow::Existing()->isVisible());
    FUI::FLogWindow::Existing()->hide();
    QTest::keyClick(f.Attiva()->Vista(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.Schede()->count(), 2);

    // The title area: the logo opens the about text; the header shows the selected session's bar.
    auto* logo = f.findChild<QAbstractButton*>("Logo");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->toolTip(), "NIVARA - " + FinestraPrincipale::Produttore());
    EXPECT_EQ(f.Attiva()->BarraComandi()->parentWidget(), f.Intestazione());
}

// The whole bar as the user meets it, item by item in its order: text and access key, the key beside it,
// check state, enabled and shown; a submenu by its size; and the keys the window handles wherever its focus is.
TEST_F(FinestraProva, TheMenuBarHoldsEveryItemInItsOrder)
{
    FinestraPrincipale& f = Mostra();
    const auto riga = [](QAction* voce) {
        QString testo = voce->isSeparator() ? QStringLiteral("---") : voce->text();
        if (!voce->shortcut().isEmpty())
            testo += " [" + voce->shortcut().toString() + "]";
        if (voce->isCheckable())
            testo += voce->isChecked() ? " (x)" : " ( )";
        if (!voce->isEnabled())
            testo += " -";
        if (!voce->isVisible())
            testo += " hidden";
        if (voce->menu())
            testo += " > " + QString::number(voce->menu()->actions().size());
        return testo;
    };
    QStringList barra;
    for (QAction* menu : f.BarraMenu()->actions()) {
        barra << riga(menu);
        for (QAction* voce : menu->menu()->actions())
            barra << "  " + riga(voce);
    }
    const QString temi = QString::number(TemiColori::Tutti().size() + 2);
    EXPECT_EQ(barra.join('\n').toStdString(), QStringList({
        "&File > 12",
        "  &Connessioni… [Ctrl+Shift+F2]",
        "  Conn&etti / disconnetti [Ctrl+Shift+F5]",
        "  Salva &storico…",
        "  &Registra sessione…",
        "  &Ferma registro -",
        "  ---",
        "  Claude (&MCP) attivo (x)",
        "  Collega &Claude (Code e Desktop)…",
        "  ---",
        "  &Impostazioni…",
        "  ---",
        "  &Esci",
        "Co&nnessione > 7",
        "  &DTR ( ) -",
        "  &RTS ( ) -",
        "  Invia &BREAK -",
        "  &Velocità, formato e flusso… -",
        "  ---",
        "  Invia &file…",
        "  Ri&cevi file…",
        "&Modifica > 7",
        "  &Copia\tCtrl+C",
        "  Copia come &HTML",
        "  &Incolla\tCtrl+Shift+V",
        "  &Seleziona tutto",
        "  C&erca…\tCtrl+Shift+F",
        "  ---",
        "  &Pulisci schermo e storico",
        "&Visualizza > 13",
        "  Carattere più &grande [Ctrl+=]",
        "  Carattere più &piccolo [Ctrl+-]",
        "  Carattere &normale [Ctrl+0]",
        "  ---",
        "  &Tema della finestra > 3",
        "  C&olori del terminale > " + temi,
        "  ---",
        "  &Esadecimale (terminale attivo) ( )",
        "  Riga di &comando ( )",
        "  Orari &delle righe ( )",
        "  &Reimposta terminale",
        "  ---",
        "  &Log [Ctrl+Shift+F12]",
        "&Finestra > 10",
        "  &Nuovo terminale [Ctrl+Shift+T]",
        "  Nuovo &ponte (sniffer)…",
        "  Nuova shell &locale",
        "  R&inomina terminale…",
        "  &Stacca / riaggancia terminale",
        "  &Riaggancia tutti",
        "  &Chiudi terminale [Ctrl+Shift+W]",
        "  ---",
        "  Scheda s&uccessiva [Ctrl+Tab]",
        "  Scheda pr&ecedente [Ctrl+Shift+Tab]",
        "M&acro > 1",
        "  &Gestisci macro…",
        "V&oce - hidden > 11",
        "  CANTOR non risponde (cantor serve?) -",
        "  ---",
        "  &Leggi la selezione (o lo schermo)\tF7",
        "  &Zitto [Shift+F7] -",
        "  &Detta: tieni premuto F8 (il testo va al terminale) -",
        "  ---",
        "  Leggi le &righe ricevute ( )",
        "  &Avvisi vocali (x)",
        "  &Invio dopo la dettatura (x)",
        "  ---",
        "  &Impostazioni CANTOR…",
        "&? > 3",
        "  Collega &Claude (Code e Desktop)…",
        "  Cerca &aggiornamenti…",
        "  &Informazioni su NIVARA",
    }).join('\n').toStdString());

    // The colours: one exclusive choice, the stored one (none stored: the window's own) checked.
    const QList<QAction*> colori = VoceDi(MenuDi(f, "_Visualizza"), "C_olori del terminale")->menu()->actions();
    ASSERT_GE(colori.size(), 3);
    ASSERT_NE(colori[0]->actionGroup(), nullptr);
    EXPECT_TRUE(colori[0]->actionGroup()->isExclusive());
    EXPECT_TRUE(colori[1]->isSeparator());
    QStringList spuntati;
    for (QAction* voce : colori) {
        EXPECT_EQ(voce->actionGroup(), voce->isSeparator() ? nullptr : colori[0]->actionGroup()) << voce->text().toStdString();
        if (voce->isChecked())
            spuntati << voce->text();
    }
    EXPECT_EQ(spuntati, QStringList({"Come la finestra"}));

    // Each item's keys, the shown one first: the plain F keys work while the terminal is not connected.
    QStringList tasti;
    for (QAction* voce : f.actions()) {
        QStringList suoi;
        for (const QKeySequence& tasto : voce->shortcuts())
            suoi << tasto.toString();
        tasti << suoi.join(" ");
    }
    tasti.sort();
    EXPECT_EQ(tasti, QStringList({"Ctrl+-", "Ctrl+0", "Ctrl+= Ctrl++", "Ctrl+Shift+F12 F12", "Ctrl+Shift+F2 F2",
                                  "Ctrl+Shift+F5 F5", "Ctrl+Shift+T", "Ctrl+Shift+Tab Ctrl+PgUp Ctrl+Shift+Backtab",
                                  "Ctrl+Shift+W", "Ctrl+Tab Ctrl+PgDown", "Shift+F7"}));
    for (QAction* voce : f.actions())
        EXPECT_EQ(voce->shortcutContext(), Qt::WindowShortcut) << voce->text().toStdString();

    // The tab's own menu.
    QTabBar* schede = f.Schede()->tabBar();
    const auto prima = QApplication::topLevelWidgets();
    QMetaObject::invokeMethod(schede, "customContextMenuRequested", Q_ARG(QPoint, schede->tabRect(0).center()));
    QMenu* menuScheda = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && !prima.contains(w))
            menuScheda = m;
    ASSERT_NE(menuScheda, nullptr);
    QStringList scheda;
    for (QAction* voce : menuScheda->actions())
        scheda << riga(voce);
    EXPECT_EQ(scheda, QStringList({"Rinomina…", "Stacca in una finestra", "---", "Chiudi\tCtrl+Shift+W"}));
    menuScheda->close();
}

TEST_F(FinestraProva, AboutTextNamesVersionSettingsAndLog)
{
    FinestraPrincipale& f = Mostra();
    const QString testo = f.TestoInformazioni();
    EXPECT_TRUE(testo.startsWith("NIVARA " + FinestraPrincipale::Versione() +
                                 "\n\nTerminale per porte seriali, TCP, Telnet e SSH,\ncon colori e sequenze "
                                 "VT100/xterm, ponte per lo sniffing, macro e accesso per Claude (MCP).\n\n"))
        << testo.toStdString();
    EXPECT_TRUE(testo.endsWith("\n\nImpostazioni: " + settings->Path() + "\nLog: " + FUI::FLog::FilePath()))
        << testo.toStdString();
    // No empty line stands for a maker site the build does not have.
    EXPECT_FALSE(testo.contains("\n\n\n")) << testo.toStdString();
    EXPECT_FALSE(FinestraPrincipale::Versione().isEmpty());
}

// The expected numbers derive from the first session's Id rather than from a fixed 1, so the test
// does not depend on how many sessions were made before it.
TEST_F(FinestraProva, ClosingTheOnlyTabOpensOneWithTheNextNumber)
{
    FinestraPrincipale& f = Mostra();
    ASSERT_EQ(f.Schede()->count(), 1);
    SessioneTerminale* prima = f.Attiva();
    ASSERT_NE(prima, nullptr);
    EXPECT_EQ(f.TitoloScheda(prima), "Terminale " + Numero(prima));
    EXPECT_EQ(f.windowTitle(), "NIVARA - Terminale " + Numero(prima));
    // The number is copied now because the click below closes the session, and the lookups
    // afterwards need the old value.
    const int numero = prima->Id();

    // The tab's own close button.
    auto* chiudi = f.Schede()->tabBar()->tabButton(0, QTabBar::RightSide);
    ASSERT_NE(chiudi, nullptr);
    EXPECT_EQ(chiudi->toolTip(), "Chiude il terminale (Ctrl+Maiusc+W)");
    QTest::mouseClick(chiudi, Qt::LeftButton);

    // The count is 1 again because closing the last tab made a replacement. Its Id, one higher,
    // shows that the old number is not used again.
    ASSERT_EQ(f.Schede()->count(), 1);
    ASSERT_EQ(f.Sessioni().size(), 1);
    SessioneTerminale* nuova = f.Sessioni().front();
    EXPECT_EQ(nuova->Id(), numero + 1);
    EXPECT_EQ(f.TitoloScheda(nuova), "Terminale " + QString::number(numero + 1));
    EXPECT_EQ(f.Attiva(), nuova);
    EXPECT_EQ(std::as_const(f).TrovaSessione(numero), nullptr);
    EXPECT_EQ(std::as_const(f).TrovaSessione(numero + 1), nuova);

    // A second close of the same session changes nothing; with another tab left no new one is made.
    f.ChiudiSessione(prima);
    EXPECT_EQ(f.Sessioni().size(), 1);
    // Here two tabs exist, so closing the third session leaves "nuova" in place and no replacement
    // is made.
    SessioneTerminale* terza = f.NuovaSessione();
    f.ChiudiSessione(terza);
    EXPECT_EQ(f.Schede()->count(), 1);
    EXPECT_EQ(f.Sessioni(), QList<SessioneTerminale*>({nuova}));
    EXPECT_EQ(f.Attiva(), nuova);
}

TEST_F(FinestraProva, DetachingTheOnlyTabAndPuttingItBack)
{
    FinestraPrincipale& f = Mostra();
    SessioneTerminale* s = f.Attiva();
    const QString n = Numero(s);

    f.StaccaORiaggancia(s);
    // ASSERT guards the at() on the next line, which throws when the session has no entry in the
    // map of detached windows.
    ASSERT_EQ(f.Staccate().count(s), 1u);
    FinestraTerminale* w = f.Staccate().at(s);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "NIVARA [" + n + "] - Terminale " + n);
    EXPECT_EQ(w->TestoTitolo()->text(), "[" + n + "]  Terminale " + n);
    EXPECT_EQ(s->window(), w);
    EXPECT_TRUE(s->Staccata());
    // isVisibleTo tells whether the button would show once its window does, so the check reads the
    // button's own hidden state and not that of the window around it.
    EXPECT_FALSE(BottoneBarra(s, "Stacca")->isVisibleTo(w));
    EXPECT_TRUE(BottoneBarra(s, "Riaggancia")->isVisibleTo(w));
    EXPECT_TRUE(Log().contains("[" + n + "] staccato in una finestra"));

    // The main window keeps a tab: a new empty session.
    ASSERT_EQ(f.Schede()->count(), 1);
    ASSERT_EQ(f.Sessioni().size(), 2);
    // Sessions are listed in creation order, so back() is the one just made to fill the empty tab
    // bar.
    SessioneTerminale* vuota = f.Sessioni().back();
    EXPECT_EQ(f.Schede()->currentWidget(), vuota);
    EXPECT_EQ(f.Attiva(), vuota);
    EXPECT_EQ(vuota->BarraComandi()->parentWidget(), f.Intestazione());
    // The keyboard goes with the detached terminal: its window comes up active, with the focus in the view.
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == s->Vista(); }));
    EXPECT_EQ(f.Attiva(), s);

    // Renaming asks over the window that shows the session, and the new name shows there at once.
    f.Rinomina(s);
    FUI::FDialogBox* domanda = nullptr;
    // Rinomina returns before the question is answered, so the test waits for the dialog while
    // events keep running. Searching among the children of "w" proves that it belongs to the
    // detached window and not to the main one.
    ASSERT_TRUE(Entro([&] { return (domanda = w->findChild<FUI::FDialogBox*>()) && domanda->isVisible(); }));
    EXPECT_EQ(domanda->windowTitle(), "Rinomina");
    EXPECT_EQ(domanda->Message()->text(), "Nome del terminale (vuoto: automatico)");
    ASSERT_NE(domanda->Input(), nullptr);
    EXPECT_EQ(domanda->Input()->text(), "Terminale " + n);
    domanda->Input()->setText("banco");
    // The last button is the one that accepts the text, as the new titles below confirm.
    domanda->Press(static_cast<int>(domanda->Buttons().size()) - 1);
    EXPECT_EQ(w->windowTitle(), "NIVARA [" + n + "] - banco");
    EXPECT_EQ(w->TestoTitolo()->text(), "[" + n + "]  banco");

    // Activating the detached window makes its session the target of the commands.
    Attiva(w);
    EXPECT_EQ(f.Attiva(), s);

    // The session's own "Riaggancia" button puts it back as the last tab.
    QPointer<FinestraTerminale> via(w);
    QTest::mouseClick(BottoneBarra(s, "Riaggancia"), Qt::LeftButton);
    Smaltisci();
    EXPECT_TRUE(f.Staccate().empty());
    EXPECT_TRUE(via.isNull());
    // The tab of "vuota" stayed at index 0, so the returning session lands at index 1 and is
    // selected.
    ASSERT_EQ(f.Schede()->count(), 2);
    EXPECT_EQ(f.Schede()->widget(1), s);
    EXPECT_EQ(f.Schede()->currentWidget(), s);
    EXPECT_EQ(f.TitoloScheda(s), "banco");
    EXPECT_FALSE(s->Staccata());
    EXPECT_EQ(s->window(), &f);
    EXPECT_EQ(s->BarraComandi()->parentWidget(), f.Intestazione());
    EXPECT_TRUE(Log().contains("[" + n + "] riagganciato"));

    // "Riaggancia tutti" brings every detached session back, in creation order (not detaching order).
    f.Stacca(vuota);
    f.Stacca(s);
    ASSERT_EQ(f.Staccate().size(), 2u);
    f.RiagganciaTutti();
    Smaltisci();
    EXPECT_TRUE(f.Staccate().empty());
    ASSERT_EQ(f.Schede()->count(), 3);
    EXPECT_EQ(f.Schede()->widget(1), s);
    EXPECT_EQ(f.Schede()->widget(2), vuota);
}

TEST_F(FinestraProva, F5ConnectsTheActiveSessionAndTheConnectionTravelsWithIt)
{
    Ascolto ascolto;
    Rete("eco", ascolto.Porta());
    FinestraPrincipale& f = Mostra();
    SessioneTerminale* s = f.Attiva();
    ASSERT_EQ(s->ConnessioneScelta(), "eco");

    s->Vista()->setFocus();
    QTest::keyClick(s->Vista(), Qt::Key_F5);
    ASSERT_TRUE(Entro([&] { return s->TrasportoA() != nullptr; })); // the attempt runs off the UI thread
    Capo capo = ascolto.Accetta();
    ASSERT_TRUE(capo.Valido());
    EXPECT_EQ(f.TitoloScheda(s), "● eco");
    EXPECT_EQ(f.windowTitle(), "NIVARA - eco");

    QTest::keyClicks(s->Vista(), "ciao");
    QTest::keyClick(s->Vista(), Qt::Key_Return);
    EXPECT_EQ(capo.Leggi(5), "ciao\r");
    ASSERT_TRUE(capo.Manda("risposta: ciao\r\n"));
    EXPECT_TRUE(SulloSchermo(*s, "risposta: ciao"));

    // Detached, the same connection and screen go on.
    f.Stacca(s);
    FinestraTerminale* w = f.Staccate().at(s);
    EXPECT_NE(s->TrasportoA(), nullptr);
    EXPECT_TRUE(s->McpSchermo(0).contains("risposta: ciao"));
    ASSERT_TRUE(capo.Manda("ancora\r\n"));
    EXPECT_TRUE(SulloSchermo(*s, "ancora"));
    EXPECT_EQ(w->windowTitle(), "NIVARA [" + Numero(s) + "] - eco");

    // In the detached window F5 goes to the connection; Ctrl+Shift+F5 disconnects its own session, not the
    // main window's tab.
    Attiva(w);
    SessioneTerminale* altra = f.Sessioni().back();
    ASSERT_NE(altra, s);
    QTest::keyClick(s->Vista(), Qt::Key_F5);
    EXPECT_EQ(capo.Leggi(5), "\x1b[15~");
    QTest::keyClick(s->Vista(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(s->TrasportoA(), nullptr);
    EXPECT_EQ(altra->TrasportoA(), nullptr);
    EXPECT_EQ(capo.Leggi(1), QByteArray()) << "the peer sees the end of the connection";
    EXPECT_TRUE(Log().contains("[" + Numero(s) + "] chiusa «eco»: disconnesso"));
}

// A new tab opened on a saved connection starts the attempt and returns: a far end that never answers holds
// nothing of the UI thread, the new tab counts the seconds, and closing the tab ends the attempt.
TEST_F(FinestraProva, ANewSessionToASilentFarEndLeavesTheWindowWorking)
{
    AscoltoMuto muto;
    Rete("muto", muto.Porta());
    FinestraPrincipale& f = Mostra();
    const Risorse prima = Quiete();
    int battiti = 0;
    QTimer orologio;
    QObject::connect(&orologio, &QTimer::timeout, [&] { ++battiti; });
    orologio.start(10);

    SessioneTerminale* s = f.NuovaSessione("muto");
    EXPECT_EQ(f.Attiva(), s);
    EXPECT_TRUE(s->InCorso()) << s->TestoStato().toStdString();
    ASSERT_TRUE(Entro([&] { return s->TestoStato().endsWith("connessione a \u00abmuto\u00bb in corso (1 s)"); }))
        << s->TestoStato().toStdString();
    EXPECT_GT(battiti, 5) << "the UI thread went on with its events";

    f.ChiudiSessione(s);
    Smaltisci();
    EXPECT_FALSE(ThreadChiamato("NIVARA apertura")) << "ended with the tab";
    EXPECT_TRUE(TornaA(prima));
}

TEST_F(FinestraProva, ClosingEndsEverySessionClosesDetachedWindowsAndSavesOnce)
{
    Ascolto ascolto;
    Rete("eco", ascolto.Porta());
    settings->Change("chiusura.chiedi", false); // the question on live connections has its own tests
    FinestraPrincipale& f = Mostra();
    std::vector<Capo> capi;
    std::vector<SessioneTerminale*> sessioni;
    QStringList numeri; // the sessions are gone once the window has closed: their numbers are kept here
    for (int i = 0; i < 3; ++i) {
        SessioneTerminale* s = i == 0 ? f.Attiva() : f.NuovaSessione("eco");
        if (i == 0) {
            ASSERT_EQ(s->Connetti("eco"), std::nullopt);
        }
        ASSERT_TRUE(Entro([&] { return s->TrasportoA() != nullptr; })); // a new tab's attempt runs off the UI thread
        capi.push_back(ascolto.Accetta());
        ASSERT_TRUE(capi.back().Valido());
        sessioni.push_back(s);
        numeri << Numero(s);
    }
    f.Stacca(sessioni[1]);
    f.Stacca(sessioni[2]);
    std::vector<QPointer<FinestraTerminale>> finestre;
    for (auto& [s, w] : f.Staccate())
        finestre.emplace_back(w);
    ASSERT_EQ(finestre.size(), 2u);

    Salvataggi salvataggi(cartella.Path(), "nivara.ini");
    EXPECT_TRUE(f.close());
    Smaltisci();

    EXPECT_TRUE(f.Chiusura());
    for (const auto& w : finestre)
        EXPECT_TRUE(w.isNull() || !w->isVisible());
    EXPECT_TRUE(f.Staccate().empty());
    const QStringList log = Log();
    for (const QString& numero : numeri)
        EXPECT_TRUE(log.contains("[" + numero + "] chiusa «eco»: terminale chiuso")) << numero.toStdString();
    for (Capo& capo : capi)
        EXPECT_EQ(capo.Leggi(1), QByteArray()) << "every peer sees its connection end";

    EXPECT_EQ(salvataggi.Conta(), 1);
    EXPECT_FALSE(settings->Dirty());
    const QString ini = File();
    const QString posto = QStringLiteral("[finestra.principale]\nx = %1\ny = %2\nwidth = %3\nheight = %4\n")
                              .arg(f.x())
                              .arg(f.y())
                              .arg(f.width())
                              .arg(f.height());
    EXPECT_TRUE(ini.contains(posto)) << ini.toStdString();
}

TEST_F(FinestraProva, ViewCommandsReachEverySessionAndTheActiveOne)
{
    FinestraPrincipale& f = Mostra();
    SessioneTerminale* a = f.Attiva();
    SessioneTerminale* b = f.NuovaSessione();

    struct Passo {
        int da;
        int passo;
        int attesa;
    } passi[] = {{13, +1, 14}, {13, -1, 12}, {20, 0, 13}, {32, +1, 32}, {8, -1, 8}, {40, -1, 32}};
    for (const Passo& p : passi) {
        settings->Change("terminale.carattere", p.da);
        f.Carattere(p.passo);
        EXPECT_EQ(settings->GetInt("terminale.carattere", 0), p.attesa) << p.da << " then " << p.passo;
        EXPECT_EQ(a->Vista()->Corpo(), p.attesa);
        EXPECT_EQ(b->Vista()->Corpo(), p.attesa);
    }

    // A named theme: stored, checked in the menu, logged.
    const QString nome = TemiColori::Tutti().back().Nome;
    QMenu* colori = VoceDi(MenuDi(f, "_Visualizza"), "C_olori del terminale")->menu();
    VoceDi(colori, nome)->trigger();
    EXPECT_EQ(settings->GetString("terminale.colori", ""), nome);
    EXPECT_TRUE(VoceDi(colori, nome)->isChecked());
    EXPECT_FALSE(VoceDi(colori, "Come la finestra")->isChecked());
    EXPECT_TRUE(Log().contains("colori del terminale: " + nome));

    // The hexadecimal item follows the active session and sets only that one.
    QAction* esa = VoceDi(MenuDi(f, "_Visualizza"), "_Esadecimale (terminale attivo)");
    ASSERT_TRUE(esa->isCheckable());
    ASSERT_EQ(f.Attiva(), b);
    esa->trigger();
    EXPECT_TRUE(b->Esadecimale());
    EXPECT_FALSE(a->Esadecimale());
    f.Schede()->setCurrentWidget(a);
    EXPECT_EQ(f.Attiva(), a);
    EXPECT_FALSE(esa->isChecked());
    f.Schede()->setCurrentWidget(b);
    EXPECT_TRUE(esa->isChecked());

    // So does the command line, shown under the active terminal only.
    QAction* riga = VoceDi(MenuDi(f, "_Visualizza"), "Riga di _comando");
    ASSERT_TRUE(riga->isCheckable());
    riga->trigger();
    EXPECT_TRUE(b->RigaComandoVisibile());
    EXPECT_FALSE(a->RigaComandoVisibile());
    f.Schede()->setCurrentWidget(a);
    EXPECT_FALSE(riga->isChecked());
    f.Schede()->setCurrentWidget(b);
    EXPECT_TRUE(riga->isChecked());
    riga->trigger();
    EXPECT_FALSE(b->RigaComandoVisibile());
}

TEST_F(FinestraProva, WindowThemeRecoloursTheTerminalsOnlyWhenTheyFollowIt)
{
    FinestraPrincipale& f = Mostra();
    SessioneTerminale* a = f.Attiva();
    SessioneTerminale* b = f.NuovaSessione();
    // The colours are read again at every call, so the same lambda serves before and after each
    // change.
    const auto sfondi = [&] { return std::make_pair(a->Terminale().ColoreSfondo, b->Terminale().ColoreSfondo); };
    const std::uint32_t chiaro = TemiColori::Trova(TemiColori::ComeLaFinestra, false).Sfondo;
    const std::uint32_t scuro = TemiColori::Trova(TemiColori::ComeLaFinestra, true).Sfondo;
    // If both backgrounds were equal, the comparisons below could not tell a followed theme from
    // an ignored one.
    ASSERT_NE(chiaro, scuro);
    EXPECT_EQ(sfondi(), std::make_pair(chiaro, chiaro));

    FUI::FTheme::SetMode(FUI::FThemeMode::Dark);
    EXPECT_EQ(sfondi(), std::make_pair(scuro, scuro));

    // A named theme stays whatever the window does.
    const TemaColori* scelto = nullptr;
    // The theme must differ from both window backgrounds, or the last check would pass even if the
    // terminals still followed the window. There is no break, so the last suitable theme is taken.
    for (const TemaColori& tema : TemiColori::Tutti())
        if (tema.Sfondo != chiaro && tema.Sfondo != scuro)
            scelto = &tema;
    ASSERT_NE(scelto, nullptr);
    f.Colori(scelto->Nome);
    EXPECT_EQ(sfondi(), std::make_pair(scelto->Sfondo, scelto->Sfondo));
    // The window really changes here, from dark to light, while both terminals must keep the named
    // background.
    FUI::FTheme::SetMode(FUI::FThemeMode::Light);
    EXPECT_EQ(sfondi(), std::make_pair(scelto->Sfondo, scelto->Sfondo));
}

} // namespace
} // namespace Nivara
