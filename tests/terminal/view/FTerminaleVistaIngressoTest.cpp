// Keys, mouse, wheel, focus and layout of the view, driven through real Qt events.
#include "VistaProva.h"

#include "terminal/view/FTerminaleBarraRicerca.h"

#include <QClipboard>
#include <QLineEdit>
#include <QPaintEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <thread>
#include <utility>
#include <vector>

using FONDA::RENDER::FTerminaleVista;
using Nivara::Test::VistaProva;

namespace {

constexpr Qt::KeyboardModifiers Nessuno = Qt::NoModifier;
constexpr Qt::KeyboardModifier Ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifier Shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifier Alt = Qt::AltModifier;

// Stops at the first NUL, so an expected NUL byte has to be written as QByteArray(1, '\0').
QByteArray B(const char* s)
{
    return QByteArray(s);
}

} // namespace

class VistaIngresso : public VistaProva {
protected:
    // Click sends a press and a release. The tables expect the bytes once, so the release must add
    // nothing. testo is the text the keyboard layout would deliver, which QTest does not work out
    // here from the key.
    void Tasto(Qt::Key tasto, Qt::KeyboardModifiers m = Nessuno, const QString& testo = QString())
    {
        QTest::sendKeyEvent(QTest::Click, vista_.get(), tasto, testo, m);
    }
};

TEST_F(VistaIngresso, TastiInByte)
{
    struct Caso {
        const char* Modi; // received by the model first
        Qt::Key Tasto;
        Qt::KeyboardModifiers Modificatori;
        const char* Testo;
        QByteArray Atteso;
    };
    // The modifier parameter is 1 plus Shift 1, Alt 2 and Ctrl 4: Shift gives 2, Ctrl 5, Ctrl with
    // Alt 7. With a modifier the arrow keeps the CSI form even in application mode (?1h), where
    // the plain key uses \x1bO. Alt puts an ESC before the bytes of the text. Ctrl+Space and
    // Ctrl+2 both send NUL, while Ctrl+1 has no control code and sends nothing, not even its text.
    // Mode 20 makes Return send CR and LF.
    const Caso casi[] = {
        {"", Qt::Key_Up, Nessuno, "", B("\x1b[A")},
        {"\x1b[?1h", Qt::Key_Up, Nessuno, "", B("\x1bOA")},
        {"\x1b[?1h", Qt::Key_Up, Shift, "", B("\x1b[1;2A")},
        {"", Qt::Key_Up, Ctrl | Alt, "", B("\x1b[1;7A")},
        {"", Qt::Key_F5, Nessuno, "", B("\x1b[15~")},
        {"", Qt::Key_F1, Ctrl, "", B("\x1b[1;5P")},
        {"", Qt::Key_Backspace, Nessuno, "\x08", B("\x7f")},
        {"", Qt::Key_Backspace, Ctrl, "", B("\x08")},
        {"", Qt::Key_Return, Nessuno, "\r", B("\r")},
        {"\x1b[20h", Qt::Key_Return, Nessuno, "\r", B("\r\n")},
        {"", Qt::Key_Enter, Alt, "\r", B("\x1b\r")},
        {"", Qt::Key_Tab, Nessuno, "\t", B("\t")},
        {"", Qt::Key_Backtab, Shift, "", B("\x1b[Z")},
        {"", Qt::Key_PageUp, Nessuno, "", B("\x1b[5~")},
        {"", Qt::Key_A, Ctrl, "\x01", B("\x01")},
        {"", Qt::Key_A, Ctrl | Shift, "\x01", B("\x01")},
        {"", Qt::Key_Space, Ctrl, " ", QByteArray(1, '\0')},
        {"", Qt::Key_2, Ctrl, "2", QByteArray(1, '\0')},
        {"", Qt::Key_BracketLeft, Ctrl, "", B("\x1b")},
        {"", Qt::Key_Backslash, Ctrl, "", B("\x1c")},
        {"", Qt::Key_C, Ctrl, "\x03", B("\x03")},
        {"", Qt::Key_1, Ctrl, "1", B("")},
        {"", Qt::Key_X, Alt, "x", B("\x1bx")},
        {"", Qt::Key_Eacute, Alt, "\xC3\xA9", B("\x1b\xC3\xA9")},
        {"", Qt::Key_Z, Nessuno, "z", B("z")},
        {"", Qt::Key_F13, Nessuno, "", B("")},
        {"", Qt::Key_Shift, Shift, "", B("")},
    };
    FTerminaleVista& v = Vista();
    for (const Caso& caso : casi) {
        SCOPED_TRACE(QKeySequence(caso.Tasto | caso.Modificatori).toString().toStdString() + " " + caso.Modi);
        // The reset keeps modes such as ?1h or 20h from reaching the next case, as all of them
        // share one view.
        v.Terminale().Ricevi("\x1b" "c");
        v.Terminale().Ricevi(caso.Modi);
        // Cleared after the model has been fed, so that just the bytes caused by the key are
        // compared.
        dati_.clear();
        Tasto(caso.Tasto, caso.Modificatori, QString::fromUtf8(caso.Testo));
        // Compared as hex so that control bytes can be read in a failure message.
        EXPECT_EQ(dati_.toHex(' '), caso.Atteso.toHex(' '));
    }
}

TEST_F(VistaIngresso, TestoDaMetodoDiIngresso)
{
    FTerminaleVista& v = Vista();
    // Composed text arrives in this event and not as key presses, so it takes its own way to Dati,
    // as UTF-8.
    QInputMethodEvent e;
    e.setCommitString(QStringLiteral("città"));
    QApplication::sendEvent(&v, &e);
    EXPECT_EQ(dati_, QStringLiteral("città").toUtf8());
}

TEST_F(VistaIngresso, CopiaEIncollaConGliAppunti)
{
    FTerminaleVista& v = Vista();
    QClipboard* appunti = QGuiApplication::clipboard();
    v.Terminale().Ricevi("ciao mondo");
    v.SceltaDa = {0, 0};
    v.SceltaA = {0, 3};

    // Emptied first, so the text found afterwards can only come from this copy.
    appunti->clear();
    Tasto(Qt::Key_C, Ctrl | Shift);
    EXPECT_EQ(appunti->text(), "ciao");
    EXPECT_TRUE(v.HaScelta()); // Ctrl+Shift+C keeps the selection
    EXPECT_TRUE(dati_.isEmpty());

    appunti->clear();
    Tasto(Qt::Key_C, Ctrl, "\x03");
    EXPECT_EQ(appunti->text(), "ciao");
    EXPECT_FALSE(v.HaScelta()); // Ctrl+C copies, removes the selection, sends nothing
    EXPECT_TRUE(dati_.isEmpty());
    Tasto(Qt::Key_C, Ctrl, "\x03");
    EXPECT_EQ(dati_, B("\x03")); // without a selection it is the interrupt

    dati_.clear();
    appunti->setText(QStringLiteral("a\r\nb\nc"));
    Tasto(Qt::Key_V, Ctrl | Shift);
    // Both CR LF and a lone LF become one CR, the byte that Return sends.
    EXPECT_EQ(dati_, B("a\rb\rc"));
    dati_.clear();
    v.Terminale().Ricevi("\x1b[?2004h");
    appunti->setText(QStringLiteral("x\x1by"));
    v.Incolla();
    // Bracketed paste puts the text between 200~ and 201~. The ESC inside the text is dropped, so
    // the pasted text cannot bring a closing mark of its own.
    EXPECT_EQ(dati_, B("\x1b[200~xy\x1b[201~"));

    // Mode 2004 is still on here: an empty clipboard must not even send the pair of brackets.
    dati_.clear();
    appunti->clear();
    v.Incolla();
    EXPECT_TRUE(dati_.isEmpty());
}

TEST_F(VistaIngresso, AppuntiSenzaFinestraNonFannoNulla)
{
    FTerminaleVista& v = Vista(20, 5, 100, false);
    // A marker for both directions: Copia() would replace it with "testo" and Incolla() would send
    // it, if either acted on a view that is not shown.
    QGuiApplication::clipboard()->setText("prima");
    v.Terminale().Ricevi("testo");
    v.SceltaDa = {0, 0};
    v.SceltaA = {0, 4};
    v.Copia();
    v.Incolla();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "prima");
    EXPECT_TRUE(dati_.isEmpty());
}

TEST_F(VistaIngresso, MaiuscPaginaScorreEIlTastoTornaInFondo)
{
    FTerminaleVista& v = Vista(20, 5, 100);
    for (int i = 0; i < 30; ++i)
        v.Terminale().Ricevi(QStringLiteral("riga %1\r\n").arg(i));
    Tasto(Qt::Key_PageUp, Shift);
    // A page is one line less than the 5 rows, so one line stays in sight. Up, up and down then
    // make 4 + 4 - 4 = 4.
    EXPECT_EQ(v.Scorrimento(), 4);
    Tasto(Qt::Key_PageUp, Shift);
    Tasto(Qt::Key_PageDown, Shift);
    EXPECT_EQ(v.Scorrimento(), 4);
    EXPECT_TRUE(dati_.isEmpty());
    // Output arriving meanwhile keeps the distance from the bottom.
    v.Terminale().Ricevi("altra\r\n");
    EXPECT_EQ(v.Scorrimento(), 4);
    // A key that sends bytes to the program also brings the view back to the bottom; the paging
    // keys above sent none.
    Tasto(Qt::Key_A, Nessuno, "a");
    EXPECT_EQ(dati_, B("a"));
    EXPECT_EQ(v.Scorrimento(), 0);
    // Asking for more than there is stops at the oldest scrollback line.
    v.Sfoglia(1000);
    EXPECT_EQ(v.Scorrimento(), v.Terminale().RigheStorico());
}

TEST_F(VistaIngresso, MouseAlProgramma)
{
    struct Caso {
        const char* Modi;
        QByteArray Atteso;
    };
    FTerminaleVista& v = Vista();
    // Runs one case on the shared view: reset, set the modes, forget earlier bytes, act, compare.
    // Bytes sent by the closing release are wiped by the clear() of the next case.
    const auto caso = [&](const char* modi, auto azione, const QByteArray& atteso) {
        SCOPED_TRACE(modi);
        v.Terminale().Ricevi("\x1b" "c");
        v.Terminale().Ricevi(modi);
        dati_.clear();
        azione();
        EXPECT_EQ(dati_, atteso);
        Rilascia(0, 0); // no button left down for the next case
    };
    // In the older encoding button, column and row are single bytes with 32 added, the positions
    // counted from 1. Button 0 is a space and the first cell is !!.
    caso("\x1b[?1000h", [&] { Premi(0, 0); }, B("\x1b[M !!"));
    // That encoding has one code, 3, for any release: 3 + 32 is #. With ?1006 the numbers are
    // decimal, the button is kept, and a final m instead of M marks the release.
    caso("\x1b[?1000h", [&] { Premi(0, 0); Rilascia(0, 0); }, B("\x1b[M !!\x1b[M#!!"));
    caso("\x1b[?1000h\x1b[?1006h", [&] { Premi(0, 0); Rilascia(0, 0); }, B("\x1b[<0;1;1M\x1b[<0;1;1m"));
    // 18 is the right button, 2, plus 16 for Ctrl; the release comes without Ctrl and gives 2. Row
    // 2, column 3 is sent as 4;3, column first.
    caso("\x1b[?1000h\x1b[?1006h", [&] { Premi(2, 3, Qt::RightButton, Ctrl); Rilascia(2, 3, Qt::RightButton); },
         B("\x1b[<18;4;3M\x1b[<2;4;3m"));
    caso("\x1b[?1002h\x1b[?1006h", [&] { Muovi(1, 2, Qt::NoButton); }, B(""));
    // Motion adds 32 to the button held. Mode 1002 reports movement with a button down, as here;
    // 1003 below reports it without one too, with 3 for no button: 32 + 3 = 35.
    caso("\x1b[?1002h\x1b[?1006h", [&] { Premi(0, 0); Muovi(1, 2, Qt::LeftButton); },
         B("\x1b[<0;1;1M\x1b[<32;3;2M"));
    caso("\x1b[?1003h\x1b[?1006h", [&] { Muovi(1, 2, Qt::NoButton); }, B("\x1b[<35;3;2M"));
    caso("\x1b[?1000h", [&] { Muovi(1, 2, Qt::NoButton); }, B(""));
    // Beyond the grid the cell is clamped.
    caso("\x1b[?1000h\x1b[?1006h", [&] { Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPointF(-5, 9999)); },
         B("\x1b[<0;1;5M"));
    // Wheel up is button 64, and 64 + 32 = 96 is the backquote; wheel down is 65. One notch, 120,
    // is reported twice.
    caso("\x1b[?1000h", [&] { Rotella(120); }, B("\x1b[M`!!\x1b[M`!!"));
    caso("\x1b[?1000h\x1b[?1006h", [&] { Rotella(-120, 1, 1); }, B("\x1b[<65;2;2M\x1b[<65;2;2M"));
    // On the alternate screen with no mouse mode the wheel becomes arrow keys, three for a notch,
    // in the form the cursor key mode asks for.
    caso("\x1b[?1049h", [&] { Rotella(120); }, B("\x1b[A\x1b[A\x1b[A"));
    caso("\x1b[?1049h\x1b[?1h", [&] { Rotella(-120); }, B("\x1bOB\x1bOB\x1bOB"));
    caso("\x1b[?1049h", [&] { Rotella(10); }, B("")); // less than a third of a notch
}

TEST_F(VistaIngresso, MaiuscConIlMouseSceglieIlTesto)
{
    FTerminaleVista& v = Vista();
    v.Terminale().Ricevi("\x1b[?1000hselezione");
    // Shift keeps the mouse for the view although the program asked for reports: the drag selects
    // text and sends no bytes.
    Premi(0, 0, Qt::LeftButton, Shift);
    Muovi(0, 4, Qt::LeftButton, Shift);
    Rilascia(0, 4, Qt::LeftButton, Shift);
    EXPECT_TRUE(dati_.isEmpty());
    EXPECT_EQ(v.TestoScelto(), "selez");
    // A release reported to the program is sent whatever Shift is by then.
    Premi(1, 1);
    Rilascia(1, 1, Qt::LeftButton, Shift);
    // Cell 1,1 gives 2 + 32 = 34, a double quote, for both positions. The release byte # is 3 +
    // 32, without a bit for Shift.
    EXPECT_EQ(dati_, B("\x1b[M \"\"\x1b[M#\"\""));
}

TEST_F(VistaIngresso, RotellaSulloSchermoPrincipaleScorre)
{
    FTerminaleVista& v = Vista(20, 5, 100);
    for (int i = 0; i < 30; ++i)
        v.Terminale().Ricevi("x\r\n");
    Rotella(120);
    EXPECT_EQ(v.Scorrimento(), 3);
    Rotella(-60);
    EXPECT_EQ(v.Scorrimento(), 1); // half a notch: 1.5 rounds to 2
    EXPECT_TRUE(dati_.isEmpty());
    // The alternate screen has no scrollback to show, so Sfoglia() leaves the view at 0.
    v.Terminale().Ricevi("\x1b[?1049h");
    v.Sfoglia(5);
    EXPECT_EQ(v.Scorrimento(), 0);
}

TEST_F(VistaIngresso, FuocoSegnalato)
{
    FTerminaleVista& v = Vista();
    ASSERT_TRUE(Fuoco());
    EXPECT_TRUE(dati_.isEmpty()); // reports are off by default
    v.Terminale().Ricevi("\x1b[?1004h");
    v.clearFocus();
    EXPECT_EQ(dati_, B("\x1b[O"));
    // A press takes the focus back.
    dati_.clear();
    // No mouse mode is set, so the press itself sends nothing and the focus report is the whole
    // output.
    Premi(0, 0);
    EXPECT_TRUE(v.hasFocus());
    EXPECT_EQ(dati_, B("\x1b[I"));
}

TEST_F(VistaIngresso, RisposteDelModelloSulThreadDellaInterfaccia)
{
    FTerminaleVista& v = Vista();
    QThread* thread = nullptr;
    // A direct connection runs the lambda on the thread that emits Dati, which is what is being
    // checked. The default kind would queue a call coming from another thread and so hide where it
    // was emitted.
    QObject::connect(&v, &FTerminaleVista::Dati, &v,
                     [&](FTerminaleVista*, const QByteArray&) { thread = QThread::currentThread(); },
                     Qt::DirectConnection);
    // Feeds the model from a second thread with two requests it has to answer, the status (5n) and
    // the cursor position (6n).
    std::thread lettore([&] { v.Terminale().Ricevi("\x1b[5n\x1b[6n"); });
    lettore.join();
    // The answer is handed over to the UI thread, so the event loop must run before it can show up
    // in dati_.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dati_.isEmpty(); }));
    EXPECT_EQ(dati_, B("\x1b[0n\x1b[1;1R"));
    EXPECT_EQ(thread, QThread::currentThread());
    // On the UI thread the answer goes out at once.
    dati_.clear();
    // No wait here: the bytes must have been emitted by the time Ricevi() returns.
    v.Terminale().Ricevi("\x1b[5n");
    EXPECT_EQ(dati_, B("\x1b[0n"));
}

TEST_F(VistaIngresso, LaDimensioneDaLaGrigliaEUnaSolaRidimensionata)
{
    FTerminaleVista& v = Vista(20, 5);
    QSignalSpy spia(&v, &FTerminaleVista::Ridimensionata);
    // Waits for the size to arrive and then handles the events still queued, so a signal too many
    // would be counted. An ASSERT in a lambda leaves the lambda alone, not the test.
    const auto ridimensiona = [&](QSize d) {
        v.resize(d);
        ASSERT_TRUE(QTest::qWaitFor([&] { return v.size() == d; }));
        QCoreApplication::processEvents();
    };
    ridimensiona(Dimensione(v, 10, 3));
    ASSERT_EQ(spia.size(), 1);
    EXPECT_EQ(spia.at(0).at(1).toInt(), 10);
    EXPECT_EQ(spia.at(0).at(2).toInt(), 3);
    EXPECT_EQ(v.Terminale().Colonne(), 10);
    EXPECT_EQ(v.Terminale().Righe(), 3);
    ridimensiona(Dimensione(v, 10, 3) + QSize(1, 1)); // still 10 × 3
    EXPECT_EQ(spia.size(), 1);
    // Too small for any useful grid: the size does not go below 2 columns by 1 row.
    ridimensiona(QSize(3, 3));
    ASSERT_EQ(spia.size(), 2);
    EXPECT_EQ(spia.at(1).at(1).toInt(), 2);
    EXPECT_EQ(spia.at(1).at(2).toInt(), 1);
    EXPECT_EQ(v.sizeHint(), Dimensione(v, 80, 24));
}

// Counts the view's paint events and keeps the region of the last one.
struct ContaDisegni : QObject {
    int Disegni = 0;
    QRegion Area;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++Disegni;
            Area = static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }
};

TEST_F(VistaIngresso, SoloLeRigheCambiateSiRidisegnanoEComeInUnQuadroIntero)
{
    FTerminaleVista& v = Vista(30, 6);
    ContaDisegni contatore;
    v.installEventFilter(&contatore);
    const auto schermo = [&] { return v.screen()->grabWindow(v.winId()).toImage().convertToFormat(QImage::Format_RGB32); };
    const auto cambia = [&](const char* byte) {
        const int prima = contatore.Disegni;
        v.Terminale().Ricevi(byte);
        return QTest::qWaitFor([&] { return contatore.Disegni > prima; });
    };
    ASSERT_TRUE(cambia("\x1b[41mrosso\x1b[0m\r\n\x1b[1;4mdue\x1b[0m\r\ntre\r\nquattro"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v.DaRidisegnare; }));

    // One line rewritten: the frame covers that line and the cell the cursor left, nothing else.
    ASSERT_TRUE(cambia("\x1b[2;1H\x1b[32mDUE"));
    const auto dentro = [&](int riga, int colonna = 3) {
        return contatore.Area.contains(Punto(riga, colonna).toPoint());
    };
    EXPECT_FALSE(dentro(0));
    EXPECT_TRUE(dentro(1));
    EXPECT_FALSE(dentro(2));
    EXPECT_TRUE(dentro(3, 7));
    EXPECT_EQ(schermo(), v.Immagine());

    // Cursor moves, a selection, colours changed for everything: the screen matches a whole frame.
    ASSERT_TRUE(cambia("\x1b[5;10H"));
    EXPECT_EQ(schermo(), v.Immagine());
    Premi(0, 1);
    Muovi(2, 3, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return schermo() == v.Immagine(); }));
    {
        std::lock_guard lock(v.Terminale().Blocco);
        v.Terminale().ColoreSfondo = 0x102030;
    }
    ASSERT_TRUE(cambia(""));
    EXPECT_EQ(contatore.Area, QRegion(v.rect()));
    EXPECT_EQ(schermo(), v.Immagine());

    // Output that scrolls: the lines move up, only the new ones are drawn.
    ASSERT_TRUE(cambia("\x1b[6;1Hsei\r\nsette\r\notto"));
    EXPECT_EQ(schermo(), v.Immagine());
    ASSERT_TRUE(cambia("\r\nnove"));
    EXPECT_FALSE(dentro(1));
    EXPECT_TRUE(dentro(5));
    EXPECT_EQ(schermo(), v.Immagine());

    // A grab of the window paints too; the screen still gets its frame.
    v.Terminale().Ricevi("\x1b[1;1Hafferrata");
    const QImage presa = v.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(presa, v.Immagine());
    ASSERT_TRUE(QTest::qWaitFor([&] { return schermo() == v.Immagine(); }));

    // Under synchronized output the frame still comes, later.
    ASSERT_TRUE(cambia("\x1b[?2026hancora"));
    EXPECT_EQ(schermo(), v.Immagine());
}

// A change of a few cells paints those cells (and one more each side) and not the rest of their line, and the
// screen still matches a whole frame; where a line shows more than its cells (a search's highlights), the
// whole line.
TEST_F(VistaIngresso, UnCambioDiPocheCelleRidisegnaSoloQuelleCelle)
{
    struct Caso {
        const char* nome;
        const char* prima;
        const char* cambio;
        std::vector<std::pair<int, int>> dentro; // cells (row, column) the frame paints
        std::vector<std::pair<int, int>> fuori;  // cells it leaves alone
        const char* cerca = nullptr;             // a search open with this text
    };
    const std::vector<Caso> casi = {
        {"a typed key at a prompt", "$ ", "a", {{0, 2}, {0, 3}}, {{0, 0}, {0, 8}, {0, 20}, {1, 2}}},
        {"a cell rewritten", "abcdefghijklmnopqrstuvwxyz\x1b[1;9H", "\x1b[1;8HX", {{0, 7}, {0, 8}},
         {{0, 0}, {0, 4}, {0, 12}, {0, 25}}},
        {"the end of a line erased", "abcdefghijklmnopqrst\x1b[1;12H", "\x1b[K", {{0, 12}, {0, 19}},
         {{0, 1}, {0, 6}}},
        {"a wide character", "abcdefghij\x1b[1;6H", "\xe4\xb8\xad", {{0, 5}, {0, 6}}, {{0, 1}, {0, 10}}},
        {"a word recoloured", "uno due tre quattro\x1b[1;9H", "\x1b[41mtre\x1b[0m", {{0, 8}, {0, 10}},
         {{0, 2}, {0, 16}}},
        {"a match completed by the cell that arrives", "\r\n\r\n\r\nxx ab", "c", {{3, 3}, {3, 6}}, {}, "abc"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        FTerminaleVista& v = Vista(30, 6);
        ContaDisegni contatore;
        v.installEventFilter(&contatore);
        const auto schermo = [&] {
            return v.screen()->grabWindow(v.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        };
        v.Terminale().Ricevi(caso.prima);
        if (caso.cerca) {
            v.ApriRicerca();
            v.BarraRicerca()->Campo()->setText(QString::fromLatin1(caso.cerca));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !v.DaRidisegnare && schermo() == v.Immagine(); }));
        const int prima = contatore.Disegni;
        v.Terminale().Ricevi(caso.cambio);
        ASSERT_TRUE(QTest::qWaitFor([&] { return contatore.Disegni > prima; }));
        for (const auto& [riga, colonna] : caso.dentro)
            EXPECT_TRUE(contatore.Area.contains(Punto(riga, colonna).toPoint())) << riga << "," << colonna;
        for (const auto& [riga, colonna] : caso.fuori)
            EXPECT_FALSE(contatore.Area.contains(Punto(riga, colonna).toPoint())) << riga << "," << colonna;
        // The changed line as a whole frame draws it (with a search open, its bar's caret blinks elsewhere).
        const int riga = caso.dentro.front().first;
        const QRect striscia(0, static_cast<int>(std::floor(Punto(riga, 0, 0, 0).y())), v.width(),
                             static_cast<int>(std::floor(v.AltezzaCella())));
        EXPECT_EQ(schermo().copy(striscia), v.Immagine().copy(striscia));
        if (!caso.cerca) {
            EXPECT_EQ(schermo(), v.Immagine());
        }
        v.removeEventFilter(&contatore);
    }
}

// A frame is painted from the lines copied when the tick chose them. A line that changes after the tick,
// between two lines being painted, is left as it is on the screen and comes with the next frame; and a
// paint wider than the tick asked for (an exposure) draws the model as it is then.
TEST_F(VistaIngresso, QuelloCheCambiaDopoIlBattitoArrivaColQuadroSeguente)
{
    FTerminaleVista& v = Vista(30, 6);
    int disegni = 0;
    // Counts through a pointer to disegni, so the test reads the number from its own variable.
    struct Contatore : QObject {
        int* n;
        explicit Contatore(int* c) : n(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++*n;
            return false;
        }
    } contatore(&disegni);
    v.installEventFilter(&contatore);
    const auto schermo = [&] { return v.screen()->grabWindow(v.winId()).toImage().convertToFormat(QImage::Format_RGB32); };
    v.Terminale().Ricevi("uno\r\ndue\r\ntre\r\nquattro\r\ncinque\r\nsei");
    ASSERT_TRUE(QTest::qWaitFor([&] { return schermo() == v.Immagine(); }));

    // Lines 1 and 3 change (the cursor stays put); line 2 changes after the tick has chosen them.
    v.Terminale().Ricevi("\x1b" "7\x1b[2;1HDUE\x1b[4;1HQUATTRO\x1b" "8");
    // Read before Batti(), so that the frame this tick asks for is the one waited for.
    const int prima = disegni;
    // Runs the tick by hand. What follows then falls surely between the choice of the lines and
    // their painting.
    v.Batti();
    // ESC 7 and ESC 8 save and restore the cursor, so its own line is not marked as changed as
    // well.
    v.Terminale().Ricevi("\x1b" "7\x1b[3;1HTRE\x1b" "8");
    ASSERT_TRUE(QTest::qWaitFor([&] { return disegni > prima; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return schermo() == v.Immagine(); }));

    // Changed after the tick, then the whole control exposed: it shows the model as it is now.
    v.Terminale().Ricevi("\x1b" "7\x1b[1;1HUNO\x1b" "8");
    v.Batti();
    v.Terminale().Ricevi("\x1b" "7\x1b[6;1HSEI\x1b" "8");
    // Paints the whole control at once, though the tick had chosen the first line alone. The check
    // below does not wait, so SEI must already be there.
    v.repaint();
    EXPECT_EQ(schermo(), v.Immagine());
}

// An idle view paints what woke it while it handles the wake-up itself, not on a later turn of the event loop.
TEST_F(VistaIngresso, UnaVistaFermaDisegnaNelloStessoGiroDelRisveglio)
{
    FTerminaleVista& v = Vista(30, 6);
    struct Contatore : QObject {
        int Disegni = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++Disegni;
            return false;
        }
    } contatore;
    v.installEventFilter(&contatore);
    v.Terminale().Ricevi("pronto");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v.DaRidisegnare && !v.InProgramma(); }));
    QTest::qWait(2 * 16 + 5); // longer than a display refresh since the last step
    const int prima = contatore.Disegni;
    std::thread([&] { v.Terminale().Ricevi("\r\nriga"); }).join();
    // Only the view's own posted events: the wake-up. A frame left to the window's update request is not
    // painted by them.
    QCoreApplication::sendPostedEvents(&v);
    EXPECT_GT(contatore.Disegni, prima);
    v.removeEventFilter(&contatore);
}

// The view draws what arrives as soon as it arrives, and sleeps while nothing changes: no timer ticks for it
// when idle, and a chunk fed on another thread is painted by the events already posted, without a tick.
TEST_F(VistaIngresso, IlDatoSvegliaLaVistaEFermaNonBatte)
{
    FTerminaleVista& v = Vista(30, 6);
    struct Contatore : QObject {
        int Disegni = 0;
        int Battiti = 0; // timer events of QTimers (the view's redraw step is one)
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++Disegni;
            if (e->type() == QEvent::Timer && qobject_cast<QTimer*>(o))
                ++Battiti;
            return false;
        }
    } contatore;
    qApp->installEventFilter(&contatore);
    const auto assestata = [&] {
        // Settled: two quiet spells in a row with nothing painted.
        for (int quiete = 0; quiete < 2;) {
            const int prima = contatore.Disegni;
            QTest::qWait(60);
            quiete = contatore.Disegni == prima ? quiete + 1 : 0;
        }
    };
    v.Terminale().Ricevi("pronto");
    assestata();

    for (int giro = 0; giro < 3; ++giro) {
        SCOPED_TRACE(giro);
        contatore.Battiti = 0;
        QTest::qWait(120);
        EXPECT_EQ(contatore.Battiti, 0) << "a timer ticks with nothing to draw";

        const int prima = contatore.Disegni;
        std::thread([&] { v.Terminale().Ricevi("\r\nriga"); }).join();
        for (int i = 0; i < 4 && contatore.Disegni == prima; ++i)
            QCoreApplication::processEvents();
        EXPECT_GT(contatore.Disegni, prima) << "the arrival did not wake the view";
        assestata();
    }
    EXPECT_EQ(v.Terminale().TestoRiga(3).trimmed(), QStringLiteral("riga"));
    qApp->removeEventFilter(&contatore);
}
