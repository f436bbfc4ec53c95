/*
 * Checks the life of the single log window across opening, closing and the end of its owner. Each
 * test opens it through Open, watches it through a QPointer that turns null on destruction, and
 * then closes either the window or its owner. Deletions Qt has postponed must be delivered before
 * the pointer says anything.
 */
#include "LogViewFixture.h"

#include "fui/logview/FLogWindow.h"

#include <QCloseEvent>
#include <QPointer>

using FUI::FLog;
using FUI::FLogWindow;

namespace Nivara::Test {
namespace {

class LogWindow : public LogViewFixture {
protected:
    // Existing() may be null here, as after the owner test's teardown of the window; deleting null
    // does nothing. Without this the next test would inherit the instance.
    void TearDown() override { delete FLogWindow::Existing(); }

    // An ordinary processEvents() call may leave deleteLater() requests pending, so they are
    // delivered explicitly.
    static void DeleteLaterNow() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

TEST_F(LogWindow, CloseButtonHidesAndOpeningAgainKeepsTheContent)
{
    FLogWindow::Open();
    QPointer<FLogWindow> window = &FLogWindow::Instance();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Log"));
    EXPECT_TRUE(window->isVisible());
    Add(QStringLiteral("kept "), 3);
    ASSERT_TRUE(Settle([&] { return LastText(window->View()) == QStringLiteral("kept 2"); }));
    const QString text = window->View().Text();

    EXPECT_FALSE(window->close()); // the close is turned into hiding
    DeleteLaterNow();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());

    FLogWindow::Open();
    EXPECT_EQ(&FLogWindow::Instance(), window.data());
    EXPECT_TRUE(window->isVisible());
    // Only the beginning is compared, because further entries may have been logged meanwhile.
    EXPECT_TRUE(window->View().Text().startsWith(text));
}

TEST_F(LogWindow, ClosingTheOwnerClosesItForGood)
{
    QWidget owner;
    owner.show();
    FLogWindow::Open(&owner);
    QPointer<FLogWindow> window = &FLogWindow::Instance();
    EXPECT_EQ(window->parentWidget(), &owner);

    owner.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 10000));
    EXPECT_EQ(FLogWindow::Existing(), nullptr);
    EXPECT_NE(&FLogWindow::Instance(), nullptr); // a new one on the next use
}

TEST_F(LogWindow, AnOwnerThatRefusesToCloseKeepsIt)
{
    struct Stubborn : QWidget {
        void closeEvent(QCloseEvent* event) override { event->ignore(); }
    } owner;
    owner.show();
    FLogWindow::Open(&owner);
    QPointer<FLogWindow> window = &FLogWindow::Instance();
    owner.close();
    QCoreApplication::processEvents();
    DeleteLaterNow();
    EXPECT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
}

} // namespace
} // namespace Nivara::Test
