#include "fui/kit/FAva.h"
#include "fui/kit/FPathIcon.h"
#include "fui/kit/KitTestApp.h"
#include "fui/themes/FResources.h"
#include "fui/themes/FThemes.h"
#include "fui/window/FTitleBar.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace FUI;

namespace {

class TitleBarTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first, as it would otherwise undo the colours added next. The bar is
        // created after both, since it names those colours in its constructor.
        Nivara::Test::ResetTheme();
        FThemes().Color("Testata", "#0E0E1A", "#0E0E1A").Color("TestataBordo", "#0E0E1A", "#0E0E1A").Put();
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new FTitleBar(&window, "Testata", "TestataBordo", 40);
        layout->addWidget(bar);
        // The stretch takes up the remaining height, keeping the bar at the top.
        layout->addStretch(1);
    }

    // Lets the bar lay itself out and measure its left panel.
    void Settle()
    {
        // Handling one layout event can post another, so a single pass may stop before the bar has
        // reached its final state.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    // Members are initialised in declaration order, and a QWidget needs an existing application,
    // so this reference has to stay above window.
    QApplication& app = Nivara::Test::KitApp();
    QWidget window;
    // Owned by window through Qt's parent relation; the fixture must not delete it.
    FTitleBar* bar = nullptr;
};

TEST_F(TitleBarTest, RolesOfTheParts)
{
    auto* menus = new QMenuBar();
    auto* group = new QWidget();
    auto* groupLayout = new QHBoxLayout(group);
    auto* search = new QLineEdit();
    auto* note = new QLabel("nota");
    groupLayout->addWidget(search);
    groupLayout->addWidget(note);
    auto* inCard = new QPushButton("in");
    // The button sits inside the card, so its role has to be found below the direct children of
    // the bar.
    auto* card = FAva::Card(inCard);
    auto* title = new QLabel("NIVARA");
    bar->Left({menus, group, title})->Right({card});

    EXPECT_EQ(FTitleBar::Role(bar), FTitleRole::TitleBar);
    EXPECT_EQ(FTitleBar::Role(menus), FTitleRole::Interactive);
    EXPECT_EQ(FTitleBar::Role(search), FTitleRole::Interactive);
    EXPECT_EQ(FTitleBar::Role(inCard), FTitleRole::Interactive);
    // A plain container and its label have no role of their own, although the line edit beside
    // that label is interactive.
    EXPECT_EQ(FTitleBar::Role(group), FTitleRole::None);
    EXPECT_EQ(FTitleBar::Role(note), FTitleRole::None);
    EXPECT_EQ(FTitleBar::Role(title), FTitleRole::None);
    EXPECT_EQ(FTitleBar::Role(bar->MinimizeButton()), FTitleRole::Minimize);
    EXPECT_EQ(FTitleBar::Role(bar->MaximizeButton()), FTitleRole::Maximize);
    EXPECT_EQ(FTitleBar::Role(bar->CloseButton()), FTitleRole::Close);
    EXPECT_EQ(bar->height(), 40);
    EXPECT_EQ(bar->Background(), QColor(0x0e, 0x0e, 0x1a));
    EXPECT_EQ(bar->BorderThickness(), QMargins(0, 0, 0, 1));
    // The system draws the window buttons in its own frame here.
    EXPECT_TRUE(bar->CaptionButtons()->isHidden());
}

TEST_F(TitleBarTest, CaptionButtonsFollowTheWindowState)
{
    window.resize(500, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Looks the icon up anew on each call, so it stays valid even if the button swaps the child
    // when the state changes.
    auto icon = [&] { return bar->MaximizeButton()->findChild<FPathIcon*>(); };
    EXPECT_EQ(bar->MaximizeButton()->toolTip(), "Maximize");
    EXPECT_EQ(icon()->PathData(), FTitleBar::MaximizePath);
    // About 0.817. The comparison of doubles is exact, so the same order of operations matters
    // here.
    EXPECT_EQ(icon()->StrokeWidth(), 1.4 * 14 / 24);
    EXPECT_EQ(bar->MaximizeButton()->width(), 46);

    bar->MaximizeButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isMaximized());
    EXPECT_EQ(bar->MaximizeButton()->toolTip(), "Restore");
    EXPECT_EQ(bar->MaximizeButton()->accessibleName(), "Restore");
    EXPECT_EQ(icon()->PathData(), FTitleBar::RestorePath);

    // A double click on the free part of the bar restores it again.
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 10));
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isMaximized());
    EXPECT_EQ(bar->MaximizeButton()->toolTip(), "Maximize");

    bar->CloseButton()->click();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(TitleBarTest, NarrowWindowHidesTheIconLabelsUntilThereIsRoomAgain)
{
    QList<QWidget*> buttons;
    for (const char* name : {"Connessioni", "Macro", "Ponte", "Impostazioni", "Registro"})
        buttons << FAva::IconButton("M6 12 H18", name, name, {});
    bar->Left(buttons);
    QSignalSpy changed(bar, &FTitleBar::CompactChanged);
    window.resize(900, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Settle();
    EXPECT_FALSE(bar->Compact());
    // Measured while the labels are shown; it later gives a window width with room for them all.
    const int wide = bar->LeftPanel()->width();

    auto labels = [&] {
        int shown = 0;
        // isVisible() also depends on the parents, so a label inside a hidden button isn't
        // counted.
        for (QLabel* label : bar->LeftPanel()->findChildren<QLabel*>())
            shown += label->isVisible() ? 1 : 0;
        return shown;
    };
    EXPECT_EQ(labels(), 5);

    window.resize(200, 200);
    Settle();
    EXPECT_TRUE(bar->Compact());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toBool(), true);
    EXPECT_EQ(labels(), 0);
    // The minimum width has to go along with the label, or the buttons would still hold the bar
    // wide; it returns to 64 with the labels.
    for (QWidget* button : buttons)
        EXPECT_EQ(button->minimumWidth(), 0);

    // Wider, but not yet as wide as when the labels went: still compact.
    window.resize(300, 200);
    Settle();
    EXPECT_TRUE(bar->Compact());

    window.resize(wide + 200, 200);
    Settle();
    EXPECT_FALSE(bar->Compact());
    EXPECT_EQ(labels(), 5);
    for (QWidget* button : buttons)
        EXPECT_EQ(button->minimumWidth(), 64);

    // A left control that changes its visibility while compact makes the bar measure again.
    window.resize(200, 200);
    Settle();
    ASSERT_TRUE(bar->Compact());
    // Hiding four of the five buttons leaves one, whose label fits although the window stays 200
    // wide.
    for (int i = 1; i < buttons.size(); ++i)
        buttons[i]->hide();
    Settle();
    EXPECT_FALSE(bar->Compact());
    EXPECT_TRUE(buttons[0]->findChild<QLabel*>()->isVisible());

    // Not allowed: the labels stay whatever the width.
    for (QWidget* button : buttons)
        button->show();
    // The window is still 200 wide with all five buttons back, which made the bar compact before;
    // only the ban keeps the labels now.
    bar->SetCompactAllowed(false);
    Settle();
    EXPECT_FALSE(bar->Compact());
    EXPECT_EQ(labels(), 5);
}

} // namespace

namespace {

// The left content (a menu bar) keeps its width; the right panel gives way, and goes when even its
// smallest size does not fit, until there is room again.
TEST_F(TitleBarTest, TheRightPanelGivesWayToTheLeftContent)
{
    auto* left = new QLabel(QString(40, u'M'));
    auto* right = new QWidget();
    right->setMinimumWidth(150);
    right->setFixedHeight(20);
    bar->Left({left})->Right({right});
    window.resize(left->sizeHint().width() + 600, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int needed = left->sizeHint().width();
    for (const auto& [spare, rightShown] : {std::pair{600, true}, {200, true}, {60, false}, {600, true}}) {
        SCOPED_TRACE(spare);
        window.resize(needed + spare, 200);
        Settle();
        Settle();
        EXPECT_GE(left->width(), needed) << "the left content is cut";
        EXPECT_EQ(bar->RightPanel()->isVisible(), rightShown);
        if (rightShown) {
            EXPECT_LE(bar->RightPanel()->geometry().right(), bar->width());
        }
    }
}

} // namespace
