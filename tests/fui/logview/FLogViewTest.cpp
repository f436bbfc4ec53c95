/*
 * Drives a real FLogView against the running program log. Entries added by a test pass through the
 * log's writing thread into the view's queue and become rows only when the view drains that queue
 * in the event loop, so tests wait for the last expected text before they check anything. Most
 * checks compare the rows shown, which depend on the level box, with the entries kept, which do
 * not.
 */
#include "LogViewFixture.h"

#include "fui/dialogs/FDialogBox.h"
#include "support/TestFolder.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QPushButton>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QListView>
#include <QScrollBar>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

using FUI::FLog;
using FUI::FLogLevel;
using FUI::FLogView;

namespace Nivara::Test {
namespace {

class LogView : public LogViewFixture {};

// Counts the calls posted to an object (the view's drains).
class PostedCalls : public QObject {
public:
    int Count = 0;
    // Queued calls arrive as MetaCall events. Returning false passes the event on, so the view
    // still gets its drain.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++Count;
        return false;
    }
};

TEST_F(LogView, OpeningCatchesUpOnKeptEntriesThenFollows)
{
    Add(QStringLiteral("before "), 3000);
    // Empty the log's queue first, so that the view has only the kept entries to start from.
    ASSERT_TRUE(FLog::Flush(10000));

    FLogView view;
    view.show();
    // The log keeps the last 2000: the view starts with exactly those.
    ASSERT_EQ(view.Shown().rowCount(), 2000);
    EXPECT_EQ(TextOf(view, 0), QStringLiteral("before 1000"));
    EXPECT_EQ(LastText(view), QStringLiteral("before 2999"));

    Add(QStringLiteral("after "), 5);
    ASSERT_TRUE(Settle([&] { return LastText(view) == QStringLiteral("after 4"); }));
    // The view has a larger limit than the log's recent list, so new rows are added to the 2000
    // and none is dropped.
    EXPECT_EQ(view.Shown().rowCount(), 2005);
    EXPECT_EQ(view.EntryCount(), 2005u);
}

// 6000 entries against a limit of 5000 leave 1000 to 5999. Number 1000 is an error, as 1000 % 4 is
// 0, so it is the first row under both selections. With errors only, the rows are 1000, 1004 and
// so on up to 5996, which makes 1250.
TEST_F(LogView, KeepsTheNewestEntriesWhileOpen)
{
    struct Case {
        int level; // the level box's selection
        int shown; // rows among the newest 5000
        const char* last;
    } cases[] = {{4, 5000, "5999"}, {0, 5000 / 4, "5996"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const QString prefix = QStringLiteral("trim%1 ").arg(c.level);
        FLogView view;
        view.LevelBox()->setCurrentIndex(c.level);
        view.show();
        // Every fourth entry an error, so the shown list loses rows from its head as the entries are trimmed.
        for (int i = 0; i < 6000; ++i)
            FLog::Add(i % 4 == 0 ? FLogLevel::Error : FLogLevel::Info, prefix + QString::number(i));
        ASSERT_TRUE(Settle([&] { return LastText(view) == prefix + QLatin1String(c.last); }));
        // The limit applies to all entries, hidden ones included, not to the rows shown.
        EXPECT_EQ(view.EntryCount(), std::size_t(FLogView::MaxEntries));
        EXPECT_EQ(view.Shown().rowCount(), c.shown);
        EXPECT_EQ(TextOf(view, 0), prefix + QStringLiteral("1000"));
    }
}

TEST_F(LogView, AnEntryFromBothCatchUpAndQueueIsAddedOnce)
{
    // Hold the writing thread on the first entry, so that the others are kept by the log but not yet
    // written when the view opens: the catch-up takes them, then the queue brings them again.
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false, released = false;
    // Blocks the writing thread inside the handler for "dup 0". The wait gives up the lock while
    // it sleeps, so the test can get in to set released.
    const int blocker = FLog::SubscribeWritten([&](const FUI::FLogEntry& entry) {
        if (entry.Text != QStringLiteral("dup 0"))
            return;
        std::unique_lock guard(lock);
        holding = true;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
    });
    // Adding only queues, so this returns although the writing thread is about to be held.
    Add(QStringLiteral("dup "), 50);
    {
        std::unique_lock guard(lock);
        // Open the view only once the thread is really held; otherwise some entries could already
        // be written and the overlap would be missing.
        changed.wait(guard, [&] { return holding; });
    }

    FLogView view;
    view.show();
    // Let the events of opening the view run before the counter is installed, so that only the
    // drain is counted.
    QCoreApplication::processEvents();
    PostedCalls posted;
    view.installEventFilter(&posted);
    {
        std::lock_guard guard(lock);
        released = true;
    }
    changed.notify_all();
    // The test thread runs no events while the queue is written, so the entries pile up for a
    // single drain. processEvents then lets it run.
    ASSERT_TRUE(FLog::Flush(10000));
    QCoreApplication::processEvents();
    // The handler refers to lock, changed and the flags on this stack, so it has to go before they
    // do.
    FLog::UnsubscribeWritten(blocker);

    // A multiset, because a plain set would hide the very duplicates this test looks for.
    std::multiset<QString> seen;
    for (const FUI::FLogEntryPtr& entry : view.Shown().Rows())
        if (entry->Text.startsWith(QStringLiteral("dup ")))
            seen.insert(entry->Text);
    EXPECT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen.count(QStringLiteral("dup ") + QString::number(i)), 1u) << i;
    // The 49 entries that came through the queue in one burst cost one posted drain.
    EXPECT_EQ(posted.Count, 1);

    // Later entries still come through.
    Add(QStringLiteral("later "), 1);
    ASSERT_TRUE(Settle([&] { return LastText(view) == QStringLiteral("later 0"); }));
}

TEST_F(LogView, LevelBoxFiltersByLevel)
{
    FLogView view;
    view.show();
    // Drops what the view caught up from earlier tests, so that the row counts below are exact.
    view.Clear();
    for (int level = 0; level <= 4; ++level)
        Add(QStringLiteral("level %1 ").arg(level), 2, static_cast<FLogLevel>(level));
    ASSERT_TRUE(Settle([&] { return LastText(view) == QStringLiteral("level 4 1"); }));

    // Two entries for each level give 2 * (highest + 1) rows, so selection 2 shows 6. No
    // selection, -1, counts as errors only.
    struct Case {
        int selected;
        int highest; // the most verbose level shown
    } cases[] = {{0, 0}, {2, 2}, {-1, 0}, {4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        view.LevelBox()->setCurrentIndex(c.selected);
        ASSERT_EQ(view.Shown().rowCount(), 2 * (c.highest + 1));
        for (const FUI::FLogEntryPtr& entry : view.Shown().Rows())
            EXPECT_LE(static_cast<int>(entry->Level), c.highest);
    }

    // New entries meet the filter too.
    view.LevelBox()->setCurrentIndex(0);
    FLog::Add(FLogLevel::Warning, QStringLiteral("hidden"));
    // Added after the hidden one, so that once it is shown the warning has been dealt with too.
    FLog::Add(FLogLevel::Error, QStringLiteral("kept"));
    ASSERT_TRUE(Settle([&] { return LastText(view) == QStringLiteral("kept"); }));
    EXPECT_EQ(view.Shown().rowCount(), 3);
    view.LevelBox()->setCurrentIndex(4);
    // The ten from before plus both new ones: the warning was kept although the filter hid it.
    EXPECT_EQ(view.Shown().rowCount(), 12);
}

TEST_F(LogView, PauseKeepsAddingWithoutScrolling)
{
    FLogView view;
    // Small enough that 200 rows do not fit and the list has to scroll.
    view.resize(500, 300);
    view.show();
    QScrollBar* bar = view.List()->verticalScrollBar();
    Add(QStringLiteral("fill "), 200);
    ASSERT_TRUE(Settle([&] { return LastText(view) == QStringLiteral("fill 199"); }));
    // The list scrolls to its end in the event loop, so this state has to be waited for before the
    // pause.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 10000));

    view.PauseToggle()->click();
    ASSERT_TRUE(view.PauseToggle()->isChecked());
    const int where = bar->value();
    const int rows = view.Shown().rowCount();
    Add(QStringLiteral("paused "), 200);
    ASSERT_TRUE(Settle([&] { return LastText(view) == QStringLiteral("paused 199"); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.Shown().rowCount(), rows + 200);
    // The range has grown while the position has not moved, so the list really stayed where it was
    // and was not just too short to scroll.
    EXPECT_GT(bar->maximum(), where);
    EXPECT_EQ(bar->value(), where);

    view.PauseToggle()->click();
    // Following starts again with the next entry after the pause ends.
    Add(QStringLiteral("resumed "), 1);
    ASSERT_TRUE(Settle([&] { return LastText(view) == QStringLiteral("resumed 0"); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }, 10000));
}

// The text has one line per shown row, each closed by a newline, and follows the level box: with
// warnings selected the Debug line is gone. Clear removes the kept entries, not just the rows.
TEST_F(LogView, TextIsTheShownLinesAndClearEmptiesIt)
{
    FLogView view;
    view.show();
    view.Clear();
    FLog::Add(FLogLevel::Warning, QStringLiteral("uno"));
    FLog::Add(FLogLevel::Debug, QStringLiteral("due"));
    ASSERT_TRUE(Settle([&] { return LastText(view) == QStringLiteral("due"); }));
    const auto& rows = view.Shown().Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(view.Text(), rows[0]->ToString() + u'\n' + rows[1]->ToString() + u'\n');
    view.LevelBox()->setCurrentIndex(1);
    EXPECT_EQ(view.Text(), rows[0]->ToString() + u'\n');

    view.Clear();
    EXPECT_EQ(view.Text(), QString());
    EXPECT_EQ(view.EntryCount(), 0u);
}

TEST_F(LogView, CopyPutsTheShownTextOnTheClipboard)
{
    FLogView view;
    view.show();
    FLog::Add(FLogLevel::Error, QStringLiteral("da copiare"));
    ASSERT_TRUE(Settle([&] { return LastText(view) == QStringLiteral("da copiare"); }));
    view.LevelBox()->setCurrentIndex(0);
    // Empty the clipboard, so that text left from before cannot pass for the copy.
    QGuiApplication::clipboard()->clear();

    Button(view, "Copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), view.Text());
    EXPECT_TRUE(view.Text().endsWith(QStringLiteral("ERR [1] da copiare\n")));
}

// The open dialog of that kind over the view's window (closed ones wait for their deletion).
template <class Dialog>
Dialog* Shown(const QWidget& view)
{
    // Returns null when none is visible, so callers can poll it until the dialog opens.
    for (Dialog* dialog : view.window()->findChildren<Dialog*>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

TEST_F(LogView, SaveWritesTheShownTextOrShowsWhyNot)
{
    TestFolder folder;
    // A plain file in the place of a folder makes the second path impossible to write.
    WriteAll(folder.File("plain"), "not a folder");
    struct Case {
        QString chosen;
        bool saved;
    } cases[] = {{folder.File("saved.txt"), true}, {folder.File("plain/sub/saved.txt"), false}};

    FLogView view;
    view.show();
    FLog::Add(FLogLevel::Warning, QStringLiteral("da salvare"));
    ASSERT_TRUE(Settle([&] { return LastText(view) == QStringLiteral("da salvare"); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        // Returns while the picker is still to be answered; the result is ready only after the
        // choice below.
        const FUI::FAsync<std::optional<QString>> result = view.SaveAsync();
        QFileDialog* picker = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (picker = Shown<QFileDialog>(view)) != nullptr; }));
        EXPECT_EQ(picker->windowTitle(), QStringLiteral("Save the log"));
        // The suggested name carries a date of eight digits and a time of six.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^log-\\d{8}-\\d{6}\\.txt$"))
                        .match(QFileInfo(picker->selectedFiles().value(0)).fileName())
                        .hasMatch());
        picker->selectFile(c.chosen);
        // accept is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // picker's own version still runs.
        static_cast<QDialog*>(picker)->accept(); // as the picker's own button does
        ASSERT_TRUE(result.IsDone());
        if (c.saved) {
            EXPECT_EQ(result.Value(), c.chosen);
            EXPECT_EQ(ReadAll(c.chosen), view.Text().toUtf8());
            // No temporary file may be left beside the saved one.
            EXPECT_FALSE(QFile::exists(c.chosen + QStringLiteral(".tmp")));
            continue;
        }
        // A failed save gives an empty result rather than an exception, and the reason is shown in
        // an error box.
        EXPECT_EQ(result.Value(), std::nullopt);
        FUI::FDialogBox* box = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (box = Shown<FUI::FDialogBox>(view)) != nullptr; }));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Save the log"));
        EXPECT_EQ(box->Kind(), FUI::FDialogKind::Error);
        box->Press(0);
    }
}

} // namespace
} // namespace Nivara::Test
