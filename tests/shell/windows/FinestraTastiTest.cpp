// The keys of the main and detached windows against a real loopback peer: while the terminal holds the
// keyboard and its session is connected, the keys a terminal program uses reach the peer; the program's
// commands stay on Ctrl+Shift gestures, and the plain F keys are its commands while not connected.

#include "FinestraProva.h"

#include "fui/logview/FLogWindow.h"
#include "shell/windows/FinestraTerminale.h"
#include "terminal/view/FTerminaleVista.h"

#include <QApplication>
#include <QTabWidget>
#include <QWheelEvent>

namespace Nivara {
namespace {

using Test::Ascolto;
using Test::Capo;
using Test::FinestraProva;

// Nothing of the program's own took the key: no menu open, no log window shown, the session still connected.
void NienteDelProgramma(SessioneTerminale& s, const char* tasto)
{
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << tasto;
    EXPECT_TRUE(!FUI::FLogWindow::Existing() || !FUI::FLogWindow::Existing()->isVisible()) << tasto;
    EXPECT_NE(s.TrasportoA(), nullptr) << tasto;
}

struct Tasto {
    const char* nome;
    int codice;
    Qt::KeyboardModifiers modificatori;
    QByteArray attesi; // xterm's encoding
};

// What htop, mc, bash and emacs expect, each pressed while connected with the view focused.
const Tasto TastiDelProgramma[] = {
    {"F5", Qt::Key_F5, Qt::NoModifier, "\x1b[15~"},
    {"F2", Qt::Key_F2, Qt::NoModifier, "\x1bOQ"},
    {"F12", Qt::Key_F12, Qt::NoModifier, "\x1b[24~"},
    // mc's Delete; dictation takes F8 only while a voice client exists (none here).
    {"F8", Qt::Key_F8, Qt::NoModifier, "\x1b[19~"},
    {"F7", Qt::Key_F7, Qt::NoModifier, "\x1b[18~"},
    {"Shift+F5", Qt::Key_F5, Qt::ShiftModifier, "\x1b[15;2~"},
    {"Alt+f", 'f', Qt::AltModifier, "\x1b" "f"},
    {"Alt+m", 'm', Qt::AltModifier, "\x1bm"},
    {"Alt+v", 'v', Qt::AltModifier, "\x1bv"},
    {"Ctrl+c", 'c', Qt::ControlModifier, "\x03"},
};

void Premi(QWidget* vista, const Tasto& t)
{
    if (t.codice < 0x100)
        QTest::keyClick(vista, static_cast<char>(t.codice), t.modificatori);
    else
        QTest::keyClick(vista, static_cast<Qt::Key>(t.codice), t.modificatori);
}

// Each key of the table pressed in the focused view reaches the peer as xterm writes it, and nothing else.
void OgniTastoAlCapo(SessioneTerminale& s, const Capo& capo)
{
    for (const Tasto& t : TastiDelProgramma) {
        Premi(s.Vista(), t);
        EXPECT_EQ(capo.Leggi(t.attesi.size()), t.attesi) << t.nome;
        NienteDelProgramma(s, t.nome);
        if (QWidget* menu = QApplication::activePopupWidget())
            menu->close();
    }
}

TEST_F(FinestraProva, KeysOfTheRemoteProgramReachThePeerWhileConnectedAndCtrlShiftGesturesStayTheProgramsOwn)
{
    Ascolto ascolto;
    Rete("eco", ascolto.Porta());
    FinestraPrincipale& f = Mostra();
    SessioneTerminale* s = f.Attiva();
    s->Vista()->setFocus();

    // Not connected: F5 is the program's connect command.
    QTest::keyClick(s->Vista(), Qt::Key_F5);
    ASSERT_TRUE(Entro([&] { return s->TrasportoA() != nullptr; })); // the attempt runs off the UI thread
    Capo capo = ascolto.Accetta();
    ASSERT_TRUE(capo.Valido());

    OgniTastoAlCapo(*s, capo);

    // The log is on Ctrl+Shift+F12 at all times.
    QTest::keyClick(s->Vista(), Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(FUI::FLogWindow::Existing(), nullptr);
    EXPECT_TRUE(FUI::FLogWindow::Existing()->isVisible());
    FUI::FLogWindow::Existing()->hide();
    Attiva(&f);
    s->Vista()->setFocus();

    // Ctrl+Shift+F5 disconnects, and then F5 is the connect command again.
    QTest::keyClick(s->Vista(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(s->TrasportoA(), nullptr);
    EXPECT_EQ(capo.Leggi(1), QByteArray()) << "the peer sees the end of the connection";
    QTest::keyClick(s->Vista(), Qt::Key_F5);
    ASSERT_TRUE(Entro([&] { return s->TrasportoA() != nullptr; })); // the attempt runs off the UI thread
    Capo secondo = ascolto.Accetta();
    ASSERT_TRUE(secondo.Valido());
}

TEST_F(FinestraProva, AKeySentToTheConnectionDropsTheSelectionSoCtrlCInterrupts)
{
    Ascolto ascolto;
    Rete("eco", ascolto.Porta());
    FinestraPrincipale& f = Mostra();
    SessioneTerminale* s = f.Attiva();
    ASSERT_EQ(s->Connetti("eco"), std::nullopt);
    Capo capo = ascolto.Accetta();
    ASSERT_TRUE(capo.Valido());
    s->Vista()->setFocus();

    s->SelezionaTutto();
    ASSERT_TRUE(s->Vista()->HaScelta());
    QTest::keyClicks(s->Vista(), "sleep 30");
    EXPECT_FALSE(s->Vista()->HaScelta());
    QTest::keyClick(s->Vista(), 'c', Qt::ControlModifier);
    EXPECT_EQ(capo.Leggi(9), QByteArray("sleep 30\x03"));

    // A selection made after typing still copies with Ctrl+C, and nothing is sent.
    s->SelezionaTutto();
    QTest::keyClick(s->Vista(), 'c', Qt::ControlModifier);
    EXPECT_FALSE(s->Vista()->HaScelta());
    EXPECT_EQ(capo.Leggi(1, std::chrono::milliseconds(200)), QByteArray());
}

TEST_F(FinestraProva, TabAndFontKeysWorkWhileATerminalIsConnected)
{
    Ascolto ascolto;
    Rete("eco", ascolto.Porta());
    FinestraPrincipale& f = Mostra();
    SessioneTerminale* prima = f.Attiva();
    ASSERT_EQ(prima->Connetti("eco"), std::nullopt);
    Capo capo = ascolto.Accetta();
    ASSERT_TRUE(capo.Valido());
    SessioneTerminale* seconda = f.NuovaSessione();
    SessioneTerminale* terza = f.NuovaSessione();
    f.Schede()->setCurrentWidget(prima);
    prima->Vista()->setFocus();

    struct Passo {
        const char* nome;
        Qt::Key tasto;
        Qt::KeyboardModifiers modificatori;
        SessioneTerminale* attesa;
    } passi[] = {
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, seconda},
        {"Ctrl+PgDown", Qt::Key_PageDown, Qt::ControlModifier, terza},
        {"Ctrl+Tab round the end", Qt::Key_Tab, Qt::ControlModifier, prima},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, terza},
        {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, seconda},
        {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, prima},
    };
    for (const Passo& p : passi) {
        QWidget* vista = qobject_cast<SessioneTerminale*>(f.Schede()->currentWidget())->Vista();
        vista->setFocus();
        QTest::keyClick(vista, p.tasto, p.modificatori);
        EXPECT_EQ(f.Schede()->currentWidget(), p.attesa) << p.nome;
    }
    EXPECT_EQ(capo.Leggi(1, std::chrono::milliseconds(200)), QByteArray()) << "no tab key reached the peer";

    // The font keys and Ctrl+wheel, from the connected terminal.
    prima->Vista()->setFocus();
    const double normale = prima->Vista()->Corpo();
    QTest::keyClick(prima->Vista(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(prima->Vista()->Corpo(), normale + 1);
    EXPECT_EQ(seconda->Vista()->Corpo(), normale + 1);
    QTest::keyClick(prima->Vista(), Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(prima->Vista(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(prima->Vista()->Corpo(), normale - 1);
    QTest::keyClick(prima->Vista(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(prima->Vista()->Corpo(), normale);
    const QPointF centro = QRectF(prima->Vista()->rect()).center();
    QWheelEvent rotella(centro, prima->Vista()->mapToGlobal(centro), QPoint(), QPoint(0, 120), Qt::NoButton,
                        Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(prima->Vista(), &rotella);
    EXPECT_EQ(prima->Vista()->Corpo(), normale + 1);
    EXPECT_EQ(settings->GetInt("terminale.carattere", 0), static_cast<int>(normale + 1));
    EXPECT_EQ(capo.Leggi(1, std::chrono::milliseconds(200)), QByteArray()) << "no font key reached the peer";
}

TEST_F(FinestraProva, ADetachedTerminalGivesTheKeysToItsConnectionToo)
{
    Ascolto ascolto;
    Rete("eco", ascolto.Porta());
    FinestraPrincipale& f = Mostra();
    SessioneTerminale* s = f.Attiva();
    f.Stacca(s);
    FinestraTerminale* w = f.Staccate().at(s);
    Attiva(w);
    s->Vista()->setFocus();

    QTest::keyClick(s->Vista(), Qt::Key_F5);
    ASSERT_TRUE(Entro([&] { return s->TrasportoA() != nullptr; })); // the attempt runs off the UI thread
    Capo capo = ascolto.Accetta();
    ASSERT_TRUE(capo.Valido());
    OgniTastoAlCapo(*s, capo);
    const double normale = s->Vista()->Corpo();
    QTest::keyClick(s->Vista(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(s->Vista()->Corpo(), normale + 1);
    QTest::keyClick(s->Vista(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(s->TrasportoA(), nullptr);
}

} // namespace
} // namespace Nivara
