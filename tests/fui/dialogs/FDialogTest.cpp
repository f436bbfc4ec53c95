/*
 * Drives the FDialog boxes, a file chooser and the clipboard through real widgets with simulated
 * clicks and keys. A dialog is opened over the fixture's window, found again as a child of that
 * window, and answered; a Then callback or IsDone shows the result. Results must be there as soon
 * as the input call returns, with no event loop run in between. Settle then removes the closed
 * box, which Open relies on to find exactly one the next time.
 */
#include "fui/dialogs/FClipboard.h"
#include "fui/dialogs/FDialog.h"
#include "fui/dialogs/FDialogBox.h"
#include "fui/dialogs/FFiles.h"
#include "fui/kit/FAva.h"
#include "fui/kit/KitTestApp.h"
#include "fui/log/FLog.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

using namespace FUI;

namespace {

// googletest builds a new fixture for each test, so the window and whatever is still parented to
// it go away between tests.
class DialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        Nivara::Test::ResetTheme();
        owner.resize(600, 400);
        // The window has to be shown: the dialogs refuse a control whose window is not, as the
        // first test checks.
        owner.show();
        control = new QPushButton("qui", &owner);
        control->show();
    }

    // The one dialog box open over the owner.
    FDialogBox* Open()
    {
        // The search covers all descendants, and a closed box still waiting for deletion counts as
        // well, so call Settle before opening another. The expectation does not stop the test;
        // with no box the caller gets null.
        const auto boxes = owner.findChildren<FDialogBox*>();
        EXPECT_EQ(boxes.size(), 1);
        return boxes.isEmpty() ? nullptr : boxes.first();
    }

    // Lets the dialog's deferred deletion happen.
    void Settle()
    {
        // processEvents alone does not deliver deferred deletions when no event loop is running,
        // so they are sent by type first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Members are built in declaration order, so this must stay above owner: Qt aborts if a
    // QWidget is created before the application object.
    QApplication& app = Nivara::Test::KitApp(); // before any widget
    QWidget owner;
    // Owned by owner, its parent, which deletes it.
    QPushButton* control = nullptr;
};

TEST_F(DialogTest, OperationsWithoutAWindowFail)
{
    QWidget loose; // never shown
    struct Case {
        const char* message;
        std::function<void(QWidget*)> call;
    };
    // Each call must throw std::logic_error with exactly this text, and the prefix has to name the
    // class that was called.
    const Case cases[] = {
        {"FDialog: the control is not in a window yet", [](QWidget* w) { FDialog::Info(w, "x"); }},
        {"FDialog: the control is not in a window yet", [](QWidget* w) { FDialog::Ask(w, "x"); }},
        {"FDialog: the control is not in a window yet",
         [](QWidget* w) { FDialog::Show(w, new FDialogBox(FDialogKind::Info, "t", "m", nullptr, {"OK"})); }},
        {"FFiles: the control is not in a window yet", [](QWidget* w) { FFiles::Open(w, "t", true); }},
        {"FFiles: the control is not in a window yet", [](QWidget* w) { FFiles::SaveAsync(w, "t", "a.txt"); }},
        {"FClipboard: the control is not in a window yet", [](QWidget* w) { FClipboard::SetText(w, "x"); }},
    };
    // A widget that was never shown and a null one must be refused in the same way. ADD_FAILURE
    // does not stop the test, so both are tried for each call.
    for (const Case& c : cases)
        for (QWidget* target : {static_cast<QWidget*>(&loose), static_cast<QWidget*>(nullptr)}) {
            try {
                c.call(target);
                ADD_FAILURE() << "no failure for " << c.message;
            } catch (const std::logic_error& failure) {
                EXPECT_STREQ(failure.what(), c.message);
            }
        }
    Settle();
    EXPECT_TRUE(owner.findChildren<QDialog*>().isEmpty());
}

TEST_F(DialogTest, ConfirmAndChooseCompleteLaterWithThePressedButton)
{
    enum class How { ClickLast, ClickFirst, Escape, CloseWindow, Enter };
    // index is the button that the action stands for, or -1 when the box is dismissed without one.
    // Confirm is true only for index 1, so Cancel (0) and Escape (-1) both give false.
    struct Case {
        How how;
        int index;
    };
    const Case cases[] = {{How::ClickLast, 1}, {How::ClickFirst, 0}, {How::Escape, -1}, {How::CloseWindow, -1},
                          {How::Enter, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.how));
        // The optional tells a callback that has not run from one that answered false.
        std::optional<bool> confirmed;
        FDialog::Confirm(control, "Eliminare «prova»?", "Elimina", "Elimina").Then([&](const bool& ok) {
            confirmed = ok;
        });
        // The call returned with the dialog open: nothing waited for the user.
        EXPECT_FALSE(confirmed.has_value());
        FDialogBox* box = Open();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        // Window modality blocks the owner's window only, not the other windows of the program.
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->windowTitle(), "Elimina");
        EXPECT_EQ(box->width(), 460);
        ASSERT_EQ(box->Buttons().size(), 2);
        EXPECT_EQ(box->Buttons()[0]->text(), "Cancel");
        EXPECT_TRUE(box->Buttons()[1]->isDefault());
        EXPECT_TRUE(FAva::HasClass(box->Buttons()[1], "accent"));
        switch (c.how) {
        case How::ClickLast:
            QTest::mouseClick(box->Buttons()[1], Qt::LeftButton);
            break;
        case How::ClickFirst:
            QTest::mouseClick(box->Buttons()[0], Qt::LeftButton);
            break;
        case How::Escape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case How::CloseWindow:
            box->close();
            break;
        case How::Enter:
            // The key goes to the Cancel button, so a box that pressed whichever button received
            // it would answer false and fail here.
            QTest::keyClick(box->Buttons()[0], Qt::Key_Return); // Enter presses the default button
            break;
        }
        // Asserted before Settle: the answer must not depend on the box being deleted.
        ASSERT_TRUE(confirmed.has_value());
        EXPECT_EQ(*confirmed, c.index == 1);
        Settle();
        EXPECT_TRUE(owner.findChildren<FDialogBox*>().isEmpty());
    }

    // Neither a button index nor the -1 of a dismissed box, so a callback that never ran is
    // noticed.
    int chosen = -2;
    FDialog::Choose(control, FDialogKind::Warning, "Scegli", "Quale?", {"Uno", "Due", "Tre"}).Then([&](const int& i) {
        chosen = i;
    });
    QTest::mouseClick(Open()->Buttons()[1], Qt::LeftButton);
    EXPECT_EQ(chosen, 1);
    Settle();
    FDialog::Choose(control, FDialogKind::Warning, "Scegli", "Quale?", {"Uno"}).Then([&](const int& i) {
        chosen = i;
    });
    // chosen is still 1 from the dialog before, so -1 can only come from this one. Closing is not
    // the same as pressing the single button, which would give 0.
    Open()->close();
    EXPECT_EQ(chosen, -1);
    Settle();
}

TEST_F(DialogTest, ADialogThatGoesWithItsWindowStillCompletes)
{
    // A separate window without a parent, since the test destroys it itself while both dialogs are
    // open.
    auto* other = new QWidget();
    other->show();
    std::optional<bool> confirmed;
    std::optional<QStringList> files;
    FDialog::Confirm(other, "Chiudere?").Then([&](const bool& ok) { confirmed = ok; });
    FFiles::Open(other, "Apri", false).Then([&](const QStringList& paths) { files = paths; });
    // Deleting the window takes its dialogs with it, and both callbacks must run during this
    // statement: no events are processed before the checks. They get the answers of a cancelled
    // dialog, false and an empty list.
    delete other;
    ASSERT_TRUE(confirmed.has_value());
    EXPECT_FALSE(*confirmed);
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(files->isEmpty());
}

TEST_F(DialogTest, AskReturnsTheTextOrNone)
{
    // expected keeps two outcomes apart: accepting an empty field gives an empty text, while
    // Escape gives no text at all, even after "perso" was typed.
    struct Case {
        bool ok;
        const char* typed; // null: leave the initial text
        std::optional<QString> expected;
    };
    const Case cases[] = {{true, "nuovo nome", QString("nuovo nome")},
                          {true, nullptr, QString("Terminale 1")},
                          {true, "", QString("")},
                          {false, "perso", std::nullopt}};
    for (const Case& c : cases) {
        // The outer optional says whether the callback ran and the inner one is its answer. After
        // Escape the outer has a value and the inner is empty.
        std::optional<std::optional<QString>> answer;
        FDialog::Ask(control, "Nome del terminale", "Rinomina", "Terminale 1")
            .Then([&](const std::optional<QString>& text) { answer = text; });
        FDialogBox* box = Open();
        ASSERT_NE(box, nullptr);
        QLineEdit* input = box->Input();
        ASSERT_NE(input, nullptr);
        // Asks the box which child has its focus, which does not need the window to be the active
        // one on the desktop.
        EXPECT_EQ(box->focusWidget(), input);
        // The initial text comes selected, so that typing replaces it.
        EXPECT_EQ(input->selectedText(), "Terminale 1");
        if (c.typed) {
            input->selectAll();
            // keyClicks with an empty text would send nothing and leave "Terminale 1" in place, so
            // the empty case deletes the selection instead.
            if (*c.typed)
                QTest::keyClicks(input, c.typed);
            else
                QTest::keyClick(input, Qt::Key_Delete);
        }
        if (c.ok)
            QTest::keyClick(input, Qt::Key_Return);
        else
            QTest::keyClick(box, Qt::Key_Escape);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.expected);
        Settle();
    }
}

TEST_F(DialogTest, ErrorWithAFailureLogsItAndShowsDetails)
{
    const auto logged = [] { return FLog::Recent().size(); };
    // The log is reached through static calls and may already hold entries, so the test compares
    // counts with this one rather than with zero.
    const std::size_t before = logged();
    bool closed = false;
    FDialog::Error(control, "Connessione non riuscita").Then([&] { closed = true; });
    FDialogBox* plain = Open();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->windowTitle(), "Error");
    EXPECT_EQ(plain->Message()->text(), "Connessione non riuscita");
    // Without an exception there is no details button, and the log does not grow.
    EXPECT_EQ(plain->findChild<QToolButton*>(), nullptr);
    EXPECT_EQ(logged(), before);
    QTest::keyClick(plain, Qt::Key_Escape);
    EXPECT_TRUE(closed);
    Settle();

    const std::runtime_error failure("porta occupata");
    // The exception is passed by address and has to outlive the box, as it does here. No callback
    // is attached; the dialog works without one.
    FDialog::Error(control, "Connessione non riuscita", &failure, "Seriale");
    FDialogBox* box = Open();
    ASSERT_NE(box, nullptr);
    // The exception's text follows the message after a blank line.
    EXPECT_EQ(box->Message()->text(), "Connessione non riuscita\n\nporta occupata");
    auto* details = box->findChild<QToolButton*>();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->text(), "Details");
    // Measured before the details open. The exact height depends on font and style, so the test
    // only asks for growth.
    const int closedHeight = box->height();
    details->click();
    EXPECT_GT(box->height(), closedHeight);
    // An assertion, because back() below needs at least one entry. Recent keeps the newest last.
    ASSERT_EQ(logged(), before + 1);
    const FLogEntryPtr entry = FLog::Recent().back();
    EXPECT_EQ(entry->Level, FLogLevel::Error);
    EXPECT_TRUE(entry->Text.startsWith("Connessione non riuscita")) << entry->Text.toStdString();
    EXPECT_TRUE(entry->Text.contains("porta occupata"));
    box->close();
    Settle();
}

TEST_F(DialogTest, InfoAndWarningUseTheDefaults)
{
    // Functions rather than ready results: building the table opens nothing, so each round has a
    // single box on screen.
    struct Case {
        std::function<FAsync<void>()> open;
        const char* title;
    };
    const Case cases[] = {{[this] { return FDialog::Info(control, "Salvato"); }, "Information"},
                          {[this] { return FDialog::Warning(control, "Attenzione"); }, "Warning"},
                          {[this] { return FDialog::Info(control, "Salvato", "Salvataggio"); }, "Salvataggio"}};
    for (const Case& c : cases) {
        // Kept so that the same result can be asked twice, not done while the box is open and done
        // right after the click.
        const FAsync<void> done = c.open();
        FDialogBox* box = Open();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), c.title);
        ASSERT_EQ(box->Buttons().size(), 1);
        EXPECT_EQ(box->Buttons()[0]->text(), "OK");
        EXPECT_EQ(box->focusWidget(), box->Buttons()[0]);
        EXPECT_FALSE(done.IsDone());
        box->Buttons()[0]->click();
        EXPECT_TRUE(done.IsDone());
        Settle();
    }
}

TEST_F(DialogTest, ClipboardRoundTrip)
{
    // Accented quotes and a CR LF pair, which must come back unchanged.
    const QString text = QString::fromUtf8("riga «uno»\r\nriga due");
    FClipboard::SetText(control, text);
    // Read through Qt first: if SetText and Text altered the text in opposite ways, the round trip
    // alone would not show it.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    EXPECT_EQ(FClipboard::Text(control), text);
}

} // namespace
