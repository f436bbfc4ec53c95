#include "fonda/settings/FSettings.h"
#include "fui/kit/KitTestApp.h"
#include "fui/window/FWindowMemory.h"
#include "support/CartellaImpostazioni.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace FUI;

namespace {

// A window that can refuse to close.
class Refusing : public QWidget {
public:
    // While true, the close event is ignored, so close() fails and the window stays open.
    bool refuse = false;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (refuse)
            event->ignore();
        else
            QWidget::closeEvent(event);
    }
};

class WindowMemoryTest : public testing::Test {
protected:
    // Creates the application before a test builds its first widget.
    void SetUp() override { Nivara::Test::KitApp(); }

    std::unique_ptr<FONDA::FSettings> Store(const QByteArray& content = QByteArray())
    {
        auto settings = folder.Apri(content);
        settings->SetAutoSave(false);
        return settings;
    }

    static QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    Nivara::Test::CartellaImpostazioni folder;
};

TEST_F(WindowMemoryTest, RestoresSizeAndPosition)
{
    auto settings = Store("[finestra]\nwidth=500\nheight=300\nx=40\ny=50\n");
    Refusing window;
    FWindowMemory* memory = FWindowMemory::Remember(*settings, &window, "finestra");
    EXPECT_TRUE(memory->PositionRestored());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.size(), QSize(500, 300));
    EXPECT_EQ(window.pos(), QPoint(40, 50));
}

TEST_F(WindowMemoryTest, APositionOffScreenComesBackCentred)
{
    struct Case {
        const char* x;
        const char* y;
    };
    // Off to the left, below, and with the corner inside but the strip cut off at the right edge.
    const QRect area = Area();
    // Kept in a named variable because the case table only holds a pointer into it. right() is the
    // last column inside the area, so a window starting at right() - 50 shows just 51 columns.
    const QByteArray nearRight = QByteArray::number(area.right() - 50);
    const Case cases[] = {{"-5000", "40"}, {"40", "90000"}, {nearRight.constData(), "40"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.x) + "," + c.y);
        auto settings = Store("[finestra]\nwidth=400\nheight=200\nx=" + QByteArray(c.x) + "\ny=" + c.y + "\n");
        QWidget window;
        FWindowMemory::Remember(*settings, &window, "finestra");
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Centring counts the frame, so the expected position uses the frame's size while the
        // stored width and height are those of the content.
        const QSize frame = window.frameGeometry().size();
        EXPECT_EQ(window.pos(), QPoint(area.left() + (area.width() - frame.width()) / 2,
                                       area.top() + (area.height() - frame.height()) / 2));
        EXPECT_EQ(window.size(), QSize(400, 200));
    }
    EXPECT_TRUE(FWindowMemory::Visible(area.topLeft()));
    // At least 100 pixels must remain to the right of the corner: starting at width - 99 leaves 99
    // and fails, width - 100 leaves exactly 100 and passes.
    EXPECT_FALSE(FWindowMemory::Visible(area.topLeft() + QPoint(area.width() - 99, 0)));
    EXPECT_TRUE(FWindowMemory::Visible(area.topLeft() + QPoint(area.width() - 100, 0)));
}

TEST_F(WindowMemoryTest, BadStoredValuesAreIgnored)
{
    struct Case {
        QByteArray stored;
        bool sizeKept; // the window keeps its own size
        bool positionRestored;
        bool maximized;
    };
    // Width and height count only as a pair, and so do x and y; half a pair is dropped. In the
    // last case fractions are rounded to the nearest integer: 320.6 becomes 321 and 240.4 becomes
    // 240.
    const Case cases[] = {
        {"width=0\nheight=300\n", true, false, false},
        {"width=abc\nheight=300\n", true, false, false},
        {"width=-5\nheight=-5\n", true, false, false},
        {"width=500\n", true, false, false}, // height missing
        {"x=abc\ny=10\n", true, false, false},
        {"x=10\n", true, false, false},
        {"maximized=forse\n", true, false, false},
        {"width=320.6\nheight=240.4\nx=10\ny=20\nmaximized=true\n", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        auto settings = Store("[w]\n" + c.stored);
        QWidget window;
        // A size that no case stores, so an unchanged window can be told from a restored one.
        window.resize(333, 222);
        FWindowMemory* memory = FWindowMemory::Remember(*settings, &window, "w");
        EXPECT_EQ(window.size() == QSize(333, 222), c.sizeKept);
        EXPECT_EQ(memory->PositionRestored(), c.positionRestored);
        EXPECT_EQ(window.windowState().testFlag(Qt::WindowMaximized), c.maximized);
        if (!c.sizeKept) {
            // The window is flagged maximized but not yet shown, so it still reports its normal
            // size.
            EXPECT_EQ(window.size(), QSize(321, 240));
        }
    }
}

TEST_F(WindowMemoryTest, KeepsTheNormalStateAndSavesOnClose)
{
    {
        // No file exists yet, so the window starts with its own size and nothing to restore.
        auto settings = Store();
        Refusing window;
        window.resize(400, 300);
        FWindowMemory::Remember(*settings, &window, "finestra");
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.move(60, 70);
        window.resize(420, 310);
        // Moves and resizes may reach the window as events, so they are processed before the keys
        // are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(settings->GetInt("finestra.x", 0), 60);
        EXPECT_EQ(settings->GetInt("finestra.y", 0), 70);
        EXPECT_EQ(settings->GetInt("finestra.width", 0), 420);
        EXPECT_EQ(settings->GetInt("finestra.height", 0), 310);

        // Maximizing moves the window onto the working area and resizes it: the stored normal state stays.
        window.showMaximized();
        QCoreApplication::processEvents();
        ASSERT_TRUE(window.isMaximized());
        // Confirms that the geometry really changed; otherwise the unchanged keys below would
        // prove nothing.
        EXPECT_EQ(window.frameGeometry(), Area());
        EXPECT_EQ(settings->GetInt("finestra.x", 0), 60);
        EXPECT_EQ(settings->GetInt("finestra.y", 0), 70);
        EXPECT_EQ(settings->GetInt("finestra.width", 0), 420);
        EXPECT_EQ(settings->GetInt("finestra.height", 0), 310);

        // A refused close stores nothing; the accepted one stores the state and saves the file.
        window.refuse = true;
        window.close();
        QCoreApplication::processEvents();
        // Contains is used because GetBool with a false default couldn't tell a missing key from a
        // stored false.
        EXPECT_FALSE(settings->Contains("finestra.maximized"));
        window.refuse = false;
        window.close();
        // Automatic saving is off, so a store without pending changes means that closing saved it.
        EXPECT_FALSE(settings->Dirty());
    }
    // The first window and its settings are gone by now, and Store without content doesn't touch
    // the file, so these values come from disk.
    auto reread = Store();
    EXPECT_TRUE(reread->GetBool("finestra.maximized", false));

    // The next start: normal size and position first, then maximized.
    QWidget again;
    FWindowMemory::Remember(*reread, &again, "finestra");
    // The window is never shown, so this sees what Remember set directly: the normal geometry,
    // with the maximized flag on top.
    EXPECT_EQ(again.size(), QSize(420, 310));
    EXPECT_EQ(again.pos(), QPoint(60, 70));
    EXPECT_TRUE(again.windowState().testFlag(Qt::WindowMaximized));
}

} // namespace
