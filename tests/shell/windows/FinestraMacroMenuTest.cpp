// The main window's part of macros and bridges: the "Macro" menu built from the stored macros with
// their keys, running one in the active session over a real connection, the macro window opened
// from the menu, and a bridge opened from "Nuovo ponte (sniffer)…" in a new session.

#include "FinestraProva.h"

#include "fui/kit/FAva.h"
#include "shell/bridge/FinestraPonte.h"
#include "shell/macros/FinestraMacro.h"
#include "shell/macros/Macro.h"
#include "terminal/view/FTerminaleVista.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

namespace Nivara {
namespace {

using Test::Ascolto;
using Test::Capo;
using Test::FinestraProva;

// Checks the main window's menus for macros and bridges against real loopback connections. Macros
// and connections are saved in the test's settings, the window is shown, and a menu item or key is
// triggered; the bytes are then read at the peer's end of the socket. MenuMacro and Voce search
// the menu anew at each call, because the window rebuilds its items and an action kept from before
// may be gone. Macros saved after the window is shown do not appear until the menu is filled
// again.
QMenu* MenuMacro(FinestraPrincipale& f)
{
    for (QAction* voce : f.BarraMenu()->actions())
        if (voce->text() == FUI::FAva::Mnemonic("M_acro"))
            return voce->menu();
    return nullptr;
}

// The text must match exactly: a macro is looked up by its plain name, a fixed item by its text
// passed through Mnemonic, access key included.
QAction* Voce(FinestraPrincipale& f, const QString& testo)
{
    for (QAction* voce : MenuMacro(f)->actions())
        if (voce->text() == testo)
            return voce;
    return nullptr;
}

class FinestraMacroMenu : public FinestraProva {
protected:
    // What the peer receives until n bytes have come, read without blocking the UI thread, where the
    // macro's lines and pauses run.
    static QByteArray Arrivati(const Capo& capo, qsizetype n)
    {
        // With nothing to read, recv returns -1 and the wait goes on polling. On a timeout the
        // bytes so far are returned, so the caller's comparison shows what is missing; bytes
        // beyond n that came in the same read are returned too.
        QByteArray dati;
        Entro([&] {
            char buffer[256];
            const ssize_t letti = ::recv(capo.Fd(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (letti > 0)
                dati.append(buffer, letti);
            return dati.size() >= n;
        });
        return dati;
    }

    void Salvata(const QString& nome, const QStringList& righe, const QString& tasto = QString(), int pausa = 0)
    {
        Macro m;
        m.Nome = nome;
        m.Righe = righe;
        m.Tasto = tasto;
        m.Pausa = pausa;
        m.Salva(*settings);
    }
};

TEST_F(FinestraMacroMenu, OneItemPerMacroWithItsSummaryAndKey)
{
    Salvata("avvio_rapido", {"AT", "ATZ"}, "Ctrl+Alt+1");
    Salvata("Zeta", {"z"}, "Fuffa+X");
    // 45 characters, to go past the tooltip's limit: 40 are kept, followed by an ellipsis.
    Salvata("Beta", {QString(45, u'b')}, "Ctrl+PageUp");
    FinestraPrincipale& f = Mostra();

    QStringList testi;
    for (QAction* voce : MenuMacro(f)->actions())
        testi << (voce->isSeparator() ? QStringLiteral("-") : voce->text());
    // The underscore of the name is shown, not taken as an access key.
    EXPECT_EQ(testi, QStringList({"avvio_rapido", "Beta", "Zeta", "-", FUI::FAva::Mnemonic("_Gestisci macro…")}));
    QAction* avvio = Voce(f, "avvio_rapido");
    // The tooltip is the first line plus the number of those left out: two lines give "(+1
    // righe)".
    EXPECT_EQ(avvio->toolTip(), "AT  (+1 righe)");
    EXPECT_EQ(avvio->shortcut(), QKeySequence("Ctrl+Alt+1"));
    EXPECT_EQ(Voce(f, "Beta")->toolTip(), QString(40, u'b') + QString::fromUtf8("…"));
    EXPECT_EQ(Voce(f, "Beta")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    // A key that cannot be understood costs only the shortcut: the item stays and the log tells
    // why.
    EXPECT_TRUE(Voce(f, "Zeta")->shortcut().isEmpty());
    EXPECT_TRUE(Log().contains(QString::fromUtf8("macro «Zeta»: tasto non valido Fuffa+X")));

    // Without macros only the window's item is there.
    Macro::Togli(*settings, "avvio_rapido");
    Macro::Togli(*settings, "Zeta");
    Macro::Togli(*settings, "Beta");
    // Removing macros from the settings does not touch the menu by itself; it has to be filled
    // again.
    f.RiempiMacro();
    // The separator goes too, as there is nothing left to separate.
    ASSERT_EQ(MenuMacro(f)->actions().size(), 1);
    EXPECT_EQ(MenuMacro(f)->actions().front()->text(), FUI::FAva::Mnemonic("_Gestisci macro…"));
    // The old key no longer runs anything.
    EXPECT_FALSE(f.actions().contains(avvio));
}

TEST_F(FinestraMacroMenu, KeyAndItemRunTheMacroInTheActiveSession)
{
    Ascolto ascolto;
    Rete("modem", ascolto.Porta());
    // The \e is turned into the escape byte and each line ends with CR: 4 bytes for "AT\e" and 4
    // for "ATZ", the 8 awaited below.
    Salvata("Reset", {"AT\\e", "ATZ"}, "Ctrl+Alt+1", 50);
    FinestraPrincipale& f = Mostra();
    SessioneTerminale* s = f.Attiva();

    // Not connected: the error is returned and logged, nothing runs.
    const QString errore = "sessione " + Numero(s) + " non connessa";
    EXPECT_EQ(f.EseguiMacro(*Macro::Leggi(*settings, "Reset")), errore);
    EXPECT_TRUE(Log().contains(QString::fromUtf8("macro «Reset»: ") + errore));

    // Connetti returns the error text, so an empty result means connected.
    ASSERT_FALSE(s->Connetti("modem"));
    Capo capo = ascolto.Accetta();
    ASSERT_TRUE(capo.Valido());
    // With the focus in the terminal, the key could be taken as typed input instead of reaching
    // the window's shortcut.
    s->Vista()->setFocus();
    QTest::keyClick(s->Vista(), Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(Arrivati(capo, 8), QByteArray("AT\x1b\rATZ\r")) << "the key reaches the window even from the terminal";

    // The first 8 bytes have been read off the socket, so these can only come from the menu item.
    Voce(f, "Reset")->trigger();
    EXPECT_EQ(Arrivati(capo, 8), QByteArray("AT\x1b\rATZ\r"));
}

TEST_F(FinestraMacroMenu, GestisciMacroOpensTheWindowAndTheMenuFollowsIt)
{
    Ascolto ascolto;
    Rete("eco", ascolto.Porta());
    FinestraPrincipale& f = Mostra();
    ASSERT_FALSE(f.Attiva()->Connetti("eco"));
    Capo capo = ascolto.Accetta();

    // The window is modal but trigger returns while it is open, which lets the test go on and fill
    // it in.
    Voce(f, FUI::FAva::Mnemonic("_Gestisci macro…"))->trigger();
    auto* w = f.findChild<FinestraMacro*>();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isModal());
    w->findChild<QLineEdit*>("nome")->setText("Saluto");
    w->findChild<QPlainTextEdit*>("righe")->setPlainText("ciao");
    w->findChild<QLineEdit*>("tasto")->setText("Shift+F6");
    // "Prova" goes to the active session.
    QTest::mouseClick(w->findChild<QPushButton*>("prova"), Qt::LeftButton);
    // The macro runs from the form's text, before it has been saved.
    EXPECT_EQ(Arrivati(capo, 5), "ciao\r");
    QTest::mouseClick(w->findChild<QPushButton*>("salva"), Qt::LeftButton);
    EXPECT_EQ(Voce(f, "Saluto"), nullptr) << "the menu is rebuilt when the window closes";
    QTest::mouseClick(w->findChild<QPushButton*>("chiudi"), Qt::LeftButton);
    ASSERT_NE(Voce(f, "Saluto"), nullptr);
    EXPECT_EQ(Voce(f, "Saluto")->shortcut(), QKeySequence("Shift+F6"));
    Smaltisci();
    // The closed window must be destroyed and not just hidden, or a later search could find the
    // old one.
    EXPECT_EQ(f.findChild<FinestraMacro*>(), nullptr);
}

TEST_F(FinestraMacroMenu, NuovoPonteOpensTheBridgeInANewSession)
{
    Ascolto a, b;
    Rete("lato A", a.Porta());
    Rete("lato B", b.Porta());
    FinestraPrincipale& f = Mostra();
    SessioneTerminale* prima = f.Attiva();
    QAction* ponte = nullptr;
    for (QAction* voce : f.BarraMenu()->actions())
        if (voce->text() == FUI::FAva::Mnemonic("_Finestra"))
            for (QAction* v : voce->menu()->actions())
                if (v->text() == FUI::FAva::Mnemonic("Nuovo _ponte (sniffer)…"))
                    ponte = v;
    ASSERT_NE(ponte, nullptr);

    // Cancelled: nothing new.
    ponte->trigger();
    auto* dialogo = f.findChild<FinestraPonte*>();
    ASSERT_NE(dialogo, nullptr);
    dialogo->reject();
    Smaltisci();
    EXPECT_EQ(f.Sessioni().size(), 1);

    ponte->trigger();
    dialogo = f.findChild<FinestraPonte*>();
    ASSERT_NE(dialogo, nullptr);
    dialogo->LatoA()->setCurrentIndex(dialogo->LatoA()->findText("lato A"));
    dialogo->LatoB()->setCurrentIndex(dialogo->LatoB()->findText("lato B"));
    dialogo->ApriIlPonte();
    ASSERT_EQ(f.Sessioni().size(), 2);
    SessioneTerminale* s = f.Sessioni().back();
    EXPECT_NE(s, prima);
    EXPECT_EQ(f.Attiva(), s);
    // Both sides open off the UI thread: the menu returns at once.
    ASSERT_TRUE(Entro([&] { return s->TrasportoB() != nullptr; })) << s->TestoStato().toStdString();
    EXPECT_EQ(s->ConnessioneA()->Nome, "lato A");
    EXPECT_EQ(s->ConnessioneB()->Nome, "lato B");
    Capo capoA = a.Accetta(), capoB = b.Accetta();
    ASSERT_TRUE(capoA.Manda(QByteArray("\x00\xff", 2)));
    EXPECT_EQ(capoB.Leggi(2), QByteArray("\x00\xff", 2));
    // A macro is not typed into a bridge.
    Salvata("m", {"x"});
    EXPECT_EQ(f.EseguiMacro(*Macro::Leggi(*settings, "m")), "un ponte non si scrive: si ascolta");
}

} // namespace
} // namespace Nivara
