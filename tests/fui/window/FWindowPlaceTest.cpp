// Windows and dialogs open wholly inside the offscreen platform's screen, centred on their owner.

#include "fonda/settings/FSettings.h"
#include "fui/kit/KitTestApp.h"
#include "fui/window/FWindowMemory.h"
#include "fui/window/FWindowPlace.h"
#include "support/CartellaImpostazioni.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace FUI;

namespace {

class WindowPlaceTest : public testing::Test {
protected:
    void SetUp() override
    {
        Nivara::Test::KitApp();
        FWindowPlace::Everywhere();
    }
    static QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    static void Shown(QWidget& w)
    {
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    }

    Nivara::Test::CartellaImpostazioni folder;
};

TEST_F(WindowPlaceTest, AStoredGeometryOutsideTheScreenComesBackInsideAndItsSizeIsKept)
{
    struct Case {
        const char* stored;
    } cases[] = {
        {"[finestra]\nwidth=3000\nheight=2000\nx=-5000\ny=-4000\n"}, // larger than the screen, far off
        {"[finestra]\nwidth=500\nheight=300\nx=100\ny=-200\n"},      // title bar above the screen
        {"[finestra]\nwidth=500\nheight=300\nx=700\ny=500\n"},       // partly past the bottom right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        auto settings = folder.Apri(c.stored);
        settings->SetAutoSave(false);
        const int width = settings->GetInt("finestra.width", 0);
        {
            QWidget window;
            FWindowMemory* memory = FWindowMemory::Remember(*settings, &window, "finestra");
            Shown(window);
            EXPECT_TRUE(Area().contains(window.frameGeometry())) << window.frameGeometry().x() << ","
                                                                 << window.frameGeometry().y();
            EXPECT_EQ(memory->SizeFitted(), width > Area().width());
            window.close();
        }
        // A size the screen forced is not stored: a larger screen gets the window's own size back.
        EXPECT_EQ(settings->GetInt("finestra.width", 0), width);
    }
}

TEST_F(WindowPlaceTest, DialogsOpenCentredOnTheirOwnerAndSizedDownToFit)
{
    QWidget owner;
    owner.resize(400, 300);
    owner.move(Area().topLeft() + QPoint(10, 10));
    Shown(owner);

    QDialog small(&owner);
    small.resize(200, 100);
    Shown(small);
    EXPECT_LE((small.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);

    QDialog big(&owner);
    big.resize(Area().width() + 500, Area().height() + 400);
    Shown(big);
    EXPECT_TRUE(Area().contains(big.frameGeometry()));

    // A window with no owner placed past the screen's corner comes inside.
    QWidget stray;
    stray.resize(300, 200);
    stray.move(Area().right() - 50, Area().top() - 150);
    Shown(stray);
    EXPECT_TRUE(Area().contains(stray.frameGeometry()));

    // Popups are not moved.
    QWidget popup(nullptr, Qt::Popup);
    popup.resize(50, 50);
    popup.move(Area().right() - 20, Area().top() + 5);
    Shown(popup);
    EXPECT_GT(popup.x(), Area().right() - 30);
}

} // namespace
