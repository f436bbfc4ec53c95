#include "LogViewFixture.h"

#include "fui/logview/FLogWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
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

TEST_F(LogWindow, OpensCentredOnItsOwnerInsideTheScreenAndEscapeClosesIt)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget owner;
    owner.resize(area.width() / 2, area.height() / 2);
    owner.move(area.center() - QPoint(owner.width() / 2, owner.height() / 2) + QPoint(40, 30));
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    FLogWindow::Open(&owner);
    FLogWindow& window = FLogWindow::Instance();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Its title bar is never above the screen; larger than the screen, it is sized down.
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << window.frameGeometry().x() << "," << window.frameGeometry().y() << " " << window.width() << "x"
        << window.height();
    EXPECT_LE(window.width(), area.width());
    // Centred on its owner, as far as the screen lets it.
    const QPoint away = window.frameGeometry().center() - owner.frameGeometry().center();
    EXPECT_TRUE(std::abs(away.y()) <= 2 || window.frameGeometry().top() == area.top()) << away.y();
    EXPECT_TRUE(std::abs(away.x()) <= 2 || window.frameGeometry().width() >= area.width() - 2) << away.x();

    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    ASSERT_NE(FLogWindow::Existing(), nullptr); // hidden, as its close button does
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
