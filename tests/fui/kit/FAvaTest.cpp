/*
 * Builds controls through the kit's helpers and checks what arrives on the Qt side: access keys,
 * accessible names, mixed colours, stroked icons, margins, shortcuts and brushes. Cases on the
 * fixture start from the light theme with the Standard resources put, because colours such as Ink
 * and Bar are looked up in resources shared by the whole application. The text and colour
 * calculations need neither and run without the fixture. Layout cases show the widget and run
 * pending events before they read its geometry.
 */
#include "fui/kit/FAva.h"
#include "fui/kit/FColor.h"
#include "fui/kit/KitTestApp.h"
#include "fui/themes/FResources.h"
#include "fui/themes/FThemes.h"

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace FUI;

namespace {

class AvaTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The reset goes first because it also creates the QApplication.
        Nivara::Test::ResetTheme();
        FThemes::Standard().Put();
    }
    void TearDown() override { Nivara::Test::ResetTheme(); }
};

TEST(AvaText, UnderscoresAndAccessKeys)
{
    struct Case {
        const char* text;
        const char* without;
        const char* mnemonic;
        const char* name; // accessible name from the content
    };
    // One underscore marks the access key and turns into "&"; a doubled one is a literal
    // underscore, and one at the end stays because no letter follows it. A literal "&" is doubled
    // in the mnemonic, or Qt would read it as a key mark. Content without any underscore gives no
    // accessible name, as "Nessuno" shows.
    const Case cases[] = {
        {"_Apri", "Apri", "&Apri", "Apri"},
        {"Salva__come", "Salva_come", "Salva_come", "Salva_come"},
        {"fine_", "fine_", "fine_", "fine_"},
        {"A&B _Chiudi", "A&B Chiudi", "A&&B &Chiudi", "A&B Chiudi"},
        {"Nessuno", "Nessuno", "Nessuno", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FAva::WithoutUnderscores(c.text), c.without);
        EXPECT_EQ(FAva::Mnemonic(c.text), c.mnemonic);
        EXPECT_EQ(FAva::NameFromContent(c.text), c.name);
    }
}

TEST_F(AvaTest, ContentNamesTheControlUnlessNamedBefore)
{
    QPushButton plain;
    FAva::Content(&plain, "_Apri");
    EXPECT_EQ(plain.text(), "&Apri");
    EXPECT_EQ(plain.accessibleName(), "Apri");
    FAva::Content(&plain, "_Salva"); // a name that came from the content follows the content
    EXPECT_EQ(plain.accessibleName(), "Salva");

    QPushButton named;
    named.setAccessibleName("Apri il file");
    FAva::Content(&named, "_Apri");
    EXPECT_EQ(named.accessibleName(), "Apri il file");
}

TEST(AvaColor, MixRoundsHalvesToEvenAndClamps)
{
    struct Case {
        QRgb a, b;
        double t;
        QRgb expected;
    };
    // The amount is clamped to 0..1, so 2.0 gives the second colour and -1.0 the first. Both tie
    // rows are needed: rounding halves up would pass 127.5 but turn 126.5 into 127.
    const Case cases[] = {
        {0xff000000, 0xffffffff, 0.5, 0xff808080},  // 127.5 → 128
        {0xff000000, 0xfffdfdfd, 0.5, 0xff7e7e7e},  // 126.5 → 126
        {0xff000000, 0xffffffff, 2.0, 0xffffffff},
        {0xff102030, 0xffffffff, -1.0, 0xff102030},
        {0x00000000, 0xff0000ff, 0.5, 0x80000080},  // alpha mixes too
    };
    for (const Case& c : cases)
        EXPECT_EQ(FColor::Mix(QColor::fromRgba(c.a), QColor::fromRgba(c.b), c.t).rgba(), c.expected)
            << std::hex << c.a << " " << c.b << " " << c.t;
    // Lighten and Darken leave alpha at 100; a plain mix with opaque white would have moved it to
    // about 178.
    EXPECT_EQ(FColor::Lighten(QColor(0, 0, 0, 100), 0.5).rgba(), qRgba(128, 128, 128, 100));
    EXPECT_EQ(FColor::Darken(QColor(255, 255, 255, 100), 1.0).rgba(), qRgba(0, 0, 0, 100));
}

TEST_F(AvaTest, IconsScaleTheGridPath)
{
    FPathIcon* icon = FAva::Icon("M6 12 H18", "Ink", 20);
    // The icon has no parent yet, so the test owns it.
    std::unique_ptr<FPathIcon> owner(icon);
    // The path is drawn on a 24-unit grid. At size 20 the scale is 20/24, which takes x from 6..18
    // to 5..15 and y from 12 to 10; a stroke of 2 grid units becomes 20/12.
    EXPECT_DOUBLE_EQ(icon->StrokeWidth(), 20.0 / 12.0);
    EXPECT_EQ(icon->size(), QSize(20, 20));
    EXPECT_EQ(icon->Geometry().boundingRect(), QRectF(5, 10, 10, 0));
    EXPECT_EQ(icon->Stroke(), FResources::App().Color("Ink", false));

    // Arcs bend the way the sweep flag says: from the left point over the top to the right one.
    const QRectF arc = FPathIcon::Parse("M2 12 A10 10 0 0 1 22 12").boundingRect();
    // The circle has radius 10 around (12, 12), so the upper half spans y 2 to 12; the opposite
    // sweep would give 12 to 22. The tolerance allows for Qt drawing arcs as Bézier curves.
    EXPECT_NEAR(arc.top(), 2, 0.01);
    EXPECT_NEAR(arc.bottom(), 12, 0.01);
    // Lowercase commands are relative: (1,1), (3,1), (3,4), (1,4) and back, a box 2 wide and 3
    // high.
    EXPECT_EQ(FPathIcon::Parse("m1 1 l2 0 v3 h-2 z").boundingRect(), QRectF(1, 1, 2, 3));
    // In turn: an unknown command, numbers before any command, a missing coordinate, and an arc
    // flag that is neither 0 nor 1.
    for (const char* bad : {"M6 12 X3", "6 12", "M6", "M1 1 A1 1 0 2 1 3 3"})
        EXPECT_THROW(FPathIcon::Parse(bad), std::invalid_argument) << bad;
}

TEST_F(AvaTest, FlatButtonContentDimsWhileEffectivelyDisabled)
{
    QWidget panel;
    int clicks = 0;
    FContentButton* button =
        FAva::IconButton("M6 12 H18", "Apri", "Apri una connessione", [&] { ++clicks; });
    // Children puts the button below panel, which is why disabling panel later reaches it.
    FAva::Children(&panel, {button});
    panel.show();
    EXPECT_TRUE(FAva::HasClass(button, "toolbar"));
    EXPECT_EQ(button->accessibleName(), "Apri");
    EXPECT_EQ(button->toolTip(), "Apri una connessione");
    EXPECT_GE(button->minimumWidth(), 64);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    // A missing effect and a switched-off one both count as fully opaque, so the test does not
    // depend on which of the two the button uses.
    auto opacity = [&] {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
        return effect && effect->isEnabled() ? effect->opacity() : 1.0;
    };
    EXPECT_DOUBLE_EQ(opacity(), 1.0);
    panel.setEnabled(false); // only the parent: the button's effective state changes
    EXPECT_DOUBLE_EQ(opacity(), 0.4);
    panel.setEnabled(true);
    EXPECT_DOUBLE_EQ(opacity(), 1.0);
}

TEST_F(AvaTest, BoxesStacksAndMargins)
{
    QLabel* inside = new QLabel("x");
    std::unique_ptr<FBox> bar(FAva::Bar(inside, true));
    // QMargins runs left, top, right, bottom: true puts the line on the lower edge, false on the
    // upper one.
    EXPECT_EQ(bar->BorderThickness(), QMargins(0, 0, 0, 1));
    EXPECT_EQ(bar->Padding(), QMargins(8, 4, 8, 4));
    EXPECT_EQ(bar->Background(), FResources::App().Color("Bar", false));
    std::unique_ptr<FBox> bottom(FAva::Bar(new QLabel("y"), false));
    EXPECT_EQ(bottom->BorderThickness(), QMargins(0, 1, 0, 0));

    QWidget* first = FAva::Margin(new QLabel("uno"), 10);
    QWidget* second = new QLabel("due");
    FStack* column = FAva::VStack({first, second}, 4);
    std::unique_ptr<FStack> owner(column);
    column->resize(200, 200);
    column->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(first->geometry().topLeft(), QPoint(10, 10));
    // The 10 pixel margin is taken from both sides of the 200 wide stack.
    EXPECT_EQ(first->width(), 180);
    // QRect::bottom is the last row inside the rectangle, hence the 1; then come the lower margin
    // of the first label, 10, and the stack's spacing, 4.
    EXPECT_EQ(second->y(), first->geometry().bottom() + 1 + 10 + 4);
    // A margin set after the control was placed reaches the stack as well.
    FAva::Margin(second, 0, 6, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(second->y(), first->geometry().bottom() + 1 + 10 + 4 + 6);

    std::unique_ptr<QPlainTextEdit> code(FAva::CodeBox(3));
    EXPECT_EQ(code->height(), 66);
    EXPECT_EQ(code->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(FAva::HasClass(code.get(), "code"));
}

TEST_F(AvaTest, HotKeyAndBrushes)
{
    QAction item;
    FAva::HotKey(&item, "Ctrl+Shift+C");
    EXPECT_EQ(item.shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    // An empty text, a missing key and an unknown key name all throw.
    for (const char* bad : {"", "Ctrl+", "Ctrl+Nope"})
        EXPECT_THROW(FAva::HotKey(&item, bad), std::invalid_argument) << bad;
    EXPECT_EQ(FAva::Brush("#1c7ed6").color(), QColor(0x1c, 0x7e, 0xd6));
    // The number form carries alpha in its top byte. The text form below refuses colour names,
    // although QColor itself knows "blue".
    EXPECT_EQ(FAva::Brush(0x801c7ed6u).color().alpha(), 0x80);
    EXPECT_THROW(FAva::Brush("blue"), std::invalid_argument);
}

} // namespace
