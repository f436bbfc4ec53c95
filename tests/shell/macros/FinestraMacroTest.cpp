// The macro window driven as the user drives it: the list, the form, its complaints, and the buttons.

#include "MacroProva.h"

#include "fui/dialogs/FDialogBox.h"
#include "shell/macros/FinestraMacro.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace Nivara {
namespace {

using Nivara::Test::ReadAll;
using Nivara::Test::Lascia;
using Nivara::Test::MacroProva;

// Drives the macro window through its widgets, found by object name, and checks what the form
// shows against what reaches the settings file. Tests put macros in the file with Salvata, open
// the window with Apri, act through Scrivi and Premi, then read back with Elenco, Scelta or
// Macro::Leggi. The window's try-out callback needs no session: it adds the macro to provate and
// returns rispostaProva. One window is held at a time in finestraMacro, so a test that opens a
// second deletes the first and clears the pointer.
class FinestraMacroProva : public MacroProva {
protected:
    void TearDown() override
    {
        // The window goes before the base class closes down; deleting null is harmless for tests
        // that never opened one or have already deleted it.
        delete finestraMacro;
        MacroProva::TearDown();
    }

    void Salvata(const QString& nome, const QStringList& righe, const QString& tasto = QString())
    {
        Macro m;
        m.Nome = nome;
        m.Righe = righe;
        m.Tasto = tasto;
        m.Salva(*settings);
    }

    FinestraMacro& Apri()
    {
        // The callback reads rispostaProva at the moment of the click, so a test can change the
        // answer between two clicks on the same window.
        finestraMacro = new FinestraMacro(*settings, [this](const Macro& m) -> std::optional<QString> {
            provate << m;
            return rispostaProva;
        });
        finestraMacro->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(finestraMacro));
        return *finestraMacro;
    }

    template <class C>
    C* Di(const char* nome)
    {
        C* c = finestraMacro->findChild<C*>(QString::fromLatin1(nome));
        EXPECT_NE(c, nullptr) << nome;
        return c;
    }
    void Premi(const char* nome)
    {
        QAbstractButton* b = finestraMacro->findChild<QAbstractButton*>(QString::fromLatin1(nome));
        ASSERT_NE(b, nullptr) << nome;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Replaces the text of a box by typing.
    void Scrivi(const char* nome, const QString& testo)
    {
        QWidget* c = finestraMacro->findChild<QWidget*>(QString::fromLatin1(nome));
        ASSERT_NE(c, nullptr) << nome;
        c->setFocus();
        // Select all and Delete work the same in a one-line box and in the multi-line one, and an
        // empty text simply leaves the box blank.
        QTest::keyClick(c, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(c, Qt::Key_Delete);
        if (!testo.isEmpty())
            QTest::keyClicks(c, testo);
    }
    QStringList Elenco()
    {
        QStringList voci;
        auto* elenco = Di<QListWidget>("elenco");
        for (int i = 0; i < elenco->count(); ++i)
            voci << elenco->item(i)->text();
        return voci;
    }
    // An empty string means nothing is selected, which is the state of a form not stored yet.
    QString Scelta()
    {
        const auto scelti = Di<QListWidget>("elenco")->selectedItems();
        return scelti.isEmpty() ? QString() : scelti.first()->text();
    }
    void Rispondi(bool si)
    {
        auto* domanda = finestraMacro->findChild<FUI::FDialogBox*>();
        ASSERT_NE(domanda, nullptr);
        // Button 1 is yes and 0 is no. The deferred deletes are then flushed, so that a later
        // findChild cannot pick up the box just answered.
        domanda->Press(si ? 1 : 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    FinestraMacro* finestraMacro = nullptr;
    QList<Macro> provate;
    // Empty means the macro was started; a text is the complaint the window must show.
    std::optional<QString> rispostaProva;
};

TEST_F(FinestraMacroProva, OpensOnTheFirstMacroOrANewOne)
{
    FinestraMacro& f = Apri();
    EXPECT_EQ(f.windowTitle(), "Macro - NIVARA");
    EXPECT_EQ(f.size(), QSize(760, 520));
    EXPECT_TRUE(Elenco().isEmpty());
    EXPECT_EQ(Di<QLineEdit>("nome")->text(), "Nuova macro");
    EXPECT_TRUE(Di<QCheckBox>("invio")->isChecked());
    EXPECT_EQ(Di<QLineEdit>("pausa")->text(), "0");
    EXPECT_EQ(Di<QLineEdit>("tasto")->placeholderText(), "es. Ctrl+Alt+1, Shift+F6");
    // TearDown deletes only the window the pointer holds, so the first must go before Apri
    // overwrites it.
    delete finestraMacro;
    finestraMacro = nullptr;

    Salvata("zeta", {"z"});
    Salvata("Login", {"root", "secret"}, "Ctrl+Alt+1");
    Apri();
    EXPECT_EQ(Elenco(), QStringList({"Login", "zeta"}));
    EXPECT_EQ(Scelta(), "Login");
    EXPECT_EQ(Di<QLineEdit>("nome")->text(), "Login");
    EXPECT_EQ(Di<QPlainTextEdit>("righe")->toPlainText(), "root\nsecret");
    EXPECT_EQ(Di<QLineEdit>("tasto")->text(), "Ctrl+Alt+1");
    // Moving the current row is enough to load the form; no click is needed.
    Di<QListWidget>("elenco")->setCurrentRow(1);
    EXPECT_EQ(Di<QLineEdit>("nome")->text(), "zeta");
}

TEST_F(FinestraMacroProva, TheKeyboardBrowsesTheMacrosAsSoonAsItOpens)
{
    FinestraMacro& f = Apri();
    f.activateWindow();
    // Qt reports a focus widget only for the active window, so the check has to wait for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    EXPECT_EQ(QApplication::focusWidget(), Di<QLineEdit>("nome")); // none stored: the new one's name
    delete finestraMacro;
    finestraMacro = nullptr;

    Salvata("zeta", {"z"});
    Salvata("Login", {"root"});
    FinestraMacro& g = Apri();
    g.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&g));
    // With macros stored the list has the focus instead of the name box, so a single Down goes
    // from Login to zeta and the form follows.
    ASSERT_EQ(QApplication::focusWidget(), Di<QListWidget>("elenco"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(Scelta(), "zeta");
    EXPECT_EQ(Di<QPlainTextEdit>("righe")->toPlainText(), "z");
}

TEST_F(FinestraMacroProva, SalvaStoresWhatWasTypedAndARenameLeavesNoOldCopy)
{
    Apri();
    // The spaces around the name are dropped on saving: the list and the file both hold Reset.
    Scrivi("nome", "  Reset  ");
    // The box receives the escape as typed characters and the file keeps it in that notation; it
    // is not decoded on saving.
    Scrivi("righe", "\\x1B[2J");
    QTest::keyClick(Di<QPlainTextEdit>("righe"), Qt::Key_Return); // Enter makes a new line
    QTest::keyClicks(Di<QPlainTextEdit>("righe"), "ls");
    Di<QCheckBox>("invio")->setFocus();
    // The box starts checked on a new macro, so one Space turns the added Enter off.
    QTest::keyClick(Di<QCheckBox>("invio"), Qt::Key_Space);
    // Spaces are ignored and a negative number is accepted but stored as 0, unlike the malformed
    // pauses, which are refused.
    Scrivi("pausa", " -20 ");
    Scrivi("tasto", "Shift+F6");
    Premi("salva");
    EXPECT_EQ(Di<QLabel>("errore")->text(), "");
    EXPECT_EQ(Elenco(), QStringList({"Reset"}));
    EXPECT_EQ(Scelta(), "Reset");
    auto m = Macro::Leggi(*settings, "Reset");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Righe, QStringList({"\\x1B[2J", "ls"}));
    EXPECT_FALSE(m->Invio);
    EXPECT_EQ(m->Pausa, 0);
    EXPECT_EQ(m->Tasto, "Shift+F6");
    EXPECT_TRUE(Log(FUI::FLogLevel::Info).contains("macro salvata: Reset"));

    // Only the case differs: the stored one is replaced, not doubled.
    Scrivi("nome", "RESET");
    Premi("salva");
    EXPECT_EQ(Macro::Nomi(*settings), QStringList({"RESET"}));
    // Another name: the selected macro moves there.
    Scrivi("nome", "Pulisci");
    Premi("salva");
    EXPECT_EQ(Macro::Nomi(*settings), QStringList({"Pulisci"}));
    // The lines travel with the rename, though only the name was retyped.
    EXPECT_EQ(Macro::Leggi(*settings, "Pulisci")->Righe, QStringList({"\\x1B[2J", "ls"}));
}

TEST_F(FinestraMacroProva, BadFormsAreRefusedAndNothingIsWritten)
{
    Salvata("Esistente", {"x"});
    Apri();
    // The whole file is compared byte for byte after each refusal, so even a partial write would
    // show.
    const QByteArray prima = ReadAll(cartella.File("nivara.ini"));
    // An empty pause is refused, not read as 0, and 99999999999 is refused because it exceeds the
    // 2147483647 an int can hold. The last case has three faults and expects only the one about
    // the name.
    struct Caso {
        QString nome, righe, pausa, tasto, errore;
    } casi[] = {
        {"", "x", "0", "", "manca il nome"},
        {"a=b", "x", "0", "", "il nome non puo' contenere [ ] = ; #"},
        {"Nuova", "x", "12a", "", "pausa non valida"},
        {"Nuova", "x", "", "", "pausa non valida"},
        {"Nuova", "x", "99999999999", "", "pausa non valida"},
        {"Nuova", "x", "5", "Ctrl+Nessuno", "tasto non valido: Ctrl+Nessuno (es. Ctrl+Alt+1, Shift+F6)"},
        {"", "x", "zz", "Fuffa", "manca il nome"}, // the first complaint wins
    };
    for (const Caso& c : casi) {
        // All four boxes are set each time, so no fault is carried over from the case before.
        Di<QLineEdit>("nome")->setText(c.nome);
        Di<QPlainTextEdit>("righe")->setPlainText(c.righe);
        Di<QLineEdit>("pausa")->setText(c.pausa);
        Di<QLineEdit>("tasto")->setText(c.tasto);
        Premi("salva");
        EXPECT_EQ(Di<QLabel>("errore")->text(), c.errore) << c.nome.toStdString() << " " << c.pausa.toStdString();
        EXPECT_EQ(ReadAll(cartella.File("nivara.ini")), prima);
    }
    // A control character typed as it is (here a tab pasted into the lines) is refused too.
    Di<QLineEdit>("nome")->setText("Nuova");
    Di<QLineEdit>("tasto")->setText("");
    Di<QLineEdit>("pausa")->setText("0");
    Di<QPlainTextEdit>("righe")->setPlainText("a\tb");
    Premi("salva");
    EXPECT_TRUE(Di<QLabel>("errore")->text().startsWith("le righe non possono contenere"));
    EXPECT_EQ(ReadAll(cartella.File("nivara.ini")), prima);
    // The selected macro is still there after all of it.
    EXPECT_EQ(Macro::Nomi(*settings), QStringList({"Esistente"}));
}

TEST_F(FinestraMacroProva, NuovaAndDuplicaPickAFreeName)
{
    Salvata("Login", {"root"}, "Ctrl+Alt+1");
    // Names are compared ignoring case, so this one occupies number 2 and the copy of Login has to
    // become Login (3).
    Salvata("login (2)", {"root"});
    Salvata("Nuova macro", {""});
    Apri();
    Premi("duplica");
    EXPECT_EQ(Di<QLineEdit>("nome")->text(), "Login (3)");
    // The copy starts without a key, so that two macros do not claim the same gesture.
    EXPECT_EQ(Di<QLineEdit>("tasto")->text(), "");
    EXPECT_EQ(Di<QPlainTextEdit>("righe")->toPlainText(), "root");
    // The copy is not stored yet and nothing is selected, so Salva adds a fourth macro instead of
    // renaming Login.
    EXPECT_EQ(Scelta(), "");
    Premi("salva");
    EXPECT_EQ(Macro::Nomi(*settings).size(), 4);
    EXPECT_EQ(Macro::Leggi(*settings, "Login")->Tasto, "Ctrl+Alt+1"); // the original is untouched

    Premi("nuova");
    EXPECT_EQ(Scelta(), "");
    EXPECT_EQ(Di<QLineEdit>("nome")->text(), "Nuova macro (2)");
    EXPECT_TRUE(Di<QLineEdit>("nome")->hasFocus());
    // The proposed name is selected whole, so typing replaces it.
    EXPECT_EQ(Di<QLineEdit>("nome")->selectedText(), "Nuova macro (2)");
}

TEST_F(FinestraMacroProva, EliminaAsksFirst)
{
    Salvata("a", {"1"});
    // Its keys also begin with "macro.a.", so deleting the macro a must not take them along.
    Salvata("a.b", {"2"});
    Apri();
    ASSERT_EQ(Scelta(), "a");
    Premi("elimina");
    auto* domanda = finestraMacro->findChild<FUI::FDialogBox*>();
    ASSERT_NE(domanda, nullptr);
    EXPECT_EQ(domanda->Message()->text(), QString::fromUtf8("Eliminare la macro «a»?"));
    Rispondi(false);
    EXPECT_EQ(Macro::Nomi(*settings), QStringList({"a", "a.b"}));
    Premi("elimina");
    Rispondi(true);
    EXPECT_EQ(Macro::Nomi(*settings), QStringList({"a.b"}));
    EXPECT_EQ(Elenco(), QStringList({"a.b"}));
    // After the deletion the selection passes to the macro that remains.
    EXPECT_EQ(Scelta(), "a.b");
}

TEST_F(FinestraMacroProva, ProvaRunsTheFormAndShowsTheAnswer)
{
    Apri();
    Scrivi("nome", "Prova");
    // CR LF counts as one line break, and the final LF opens a third, empty line: "uno", "due" and
    // "".
    Di<QPlainTextEdit>("righe")->setPlainText("uno\r\ndue\n");
    rispostaProva = QStringLiteral("nessun terminale");
    Premi("prova");
    ASSERT_EQ(provate.size(), 1);
    EXPECT_EQ(provate[0].Nome, "Prova");
    EXPECT_EQ(provate[0].Righe, QStringList({"uno", "due", ""}));
    EXPECT_EQ(Di<QLabel>("errore")->text(), "nessun terminale");
    // With no complaint returned, the next try must also clear the message left by the first.
    rispostaProva.reset();
    Premi("prova");
    EXPECT_EQ(Di<QLabel>("errore")->text(), "");
    EXPECT_TRUE(Macro::Nomi(*settings).isEmpty()) << "trying saves nothing";

    // A bad form is not run.
    Di<QLineEdit>("pausa")->setText("x");
    Premi("prova");
    // Still the two runs from before: the bad pause stopped the third before the callback was
    // reached.
    EXPECT_EQ(provate.size(), 2);
    EXPECT_EQ(Di<QLabel>("errore")->text(), "pausa non valida");
}

TEST_F(FinestraMacroProva, OpenedOverAWindowAndCompletedByChiudi)
{
    QWidget proprietario;
    proprietario.resize(800, 600);
    proprietario.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&proprietario));
    EXPECT_THROW(FinestraMacro::Apri(nullptr, *settings, {}), std::logic_error);
    bool chiusa = false;
    // The empty callback is enough because Prova is never pressed here.
    FinestraMacro::Apri(&proprietario, *settings, {}).Then([&] { chiusa = true; });
    auto* f = proprietario.findChild<FinestraMacro*>();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isModal());
    QTest::mouseClick(f->findChild<QPushButton*>("chiudi"), Qt::LeftButton);
    EXPECT_TRUE(chiusa);
    Lascia(10);
    // The window is deleted through a deferred delete, which has to be delivered before checking
    // that its owner no longer has it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(proprietario.findChild<FinestraMacro*>(), nullptr);
}

} // namespace
} // namespace Nivara
