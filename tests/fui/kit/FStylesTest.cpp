/*
 * Checks style rules from their selectors up to live widgets. Rule values may hold resource
 * references in braces, which are resolved once for light and once for dark to produce a sheet. An
 * applied sheet must then be regenerated when the theme mode or a resource changes, both for the
 * whole application and for a single control. Mode, resources and the application's sheet are
 * shared between cases, so the fixture sets the theme up before each one and clears up after it.
 */
#include "fui/kit/FAva.h"
#include "fui/kit/FStyles.h"
#include "fui/kit/KitTestApp.h"
#include "fui/themes/FResources.h"
#include "fui/themes/FTheme.h"
#include "fui/themes/FThemes.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace FUI;

namespace {

class StylesTest : public testing::Test {
protected:
    void SetUp() override
    {
        Nivara::Test::ResetTheme();
        FThemes::Standard().Put();
    }
    void TearDown() override
    {
        // The application outlives each case, so a sheet left on it would still style the next
        // one.
        FStyles::Reset(&Nivara::Test::KitApp());
        Nivara::Test::ResetTheme();
    }
};

TEST(Styles, SetNeedsAStyleAndSelectorsCarryTheClass)
{
    FStyles empty;
    // A try block instead of EXPECT_THROW, so that the message can be compared too.
    try {
        empty.Set("color", "red");
        FAIL() << "no failure";
    } catch (const std::logic_error& failure) {
        EXPECT_STREQ(failure.what(), "Call For before Set");
    }
    struct Case {
        const char* kind;
        const char* cls;
        const char* selector;
    };
    // The class test goes right after the type name, before any ":" state or "::" part, and into
    // each selector of a comma list. The "~=" operator matches one word of a list, so a control
    // may carry several classes.
    const Case cases[] = {
        {"QPushButton", "", "QPushButton"},
        {"QPushButton", "toolbar", "QPushButton[classes~=\"toolbar\"]"},
        {"QTabBar::tab", "x", "QTabBar[classes~=\"x\"]::tab"},
        {"QPushButton:hover, QToolButton", "t", "QPushButton[classes~=\"t\"]:hover, QToolButton[classes~=\"t\"]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FStyles::Selector(c.kind, c.cls), c.selector);
}

TEST_F(StylesTest, ResourceReferencesResolvePerVariant)
{
    struct Case {
        const char* value;
        const char* light;
        const char* dark;
    };
    // "@0.5" after one colour sets its opacity: 0.5 of 255 is 127.5, written as 128. After two
    // colours joined by "+" it is the mixing amount, so black and white give #808080. An unknown
    // key becomes transparent and is no error.
    const Case cases[] = {
        {"1px solid {Border}", "1px solid #d5dbe3", "1px solid #2c313a"},
        {"{Ink@0.5}", "rgba(31, 35, 40, 128)", "rgba(227, 230, 235, 128)"},
        {"{#000000+#ffffff@0.5}", "#808080", "#808080"},
        {"{NoSuchKey}", "transparent", "transparent"},
        {"plain", "plain", "plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FStyles::Resolve(c.value, false), c.light) << c.value;
        EXPECT_EQ(FStyles::Resolve(c.value, true), c.dark) << c.value;
    }
    // Malformed references do throw: an amount that is no number, a mix without an amount, an
    // empty reference and a hex colour of the wrong length.
    for (const char* bad : {"{Ink@x}", "{Ink+Back}", "{}", "{#12}"})
        EXPECT_THROW(FStyles::Resolve(bad, false), std::invalid_argument) << bad;
}

TEST_F(StylesTest, CleanSheetIsGeneratedFromBothVariants)
{
    const FStyles clean = FStyles::Clean();
    const QString light = clean.Sheet(false);
    const QString dark = clean.Sheet(true);
    // Same rules, the colours of each variant.
    EXPECT_EQ(light.count(u'{'), dark.count(u'{'));
    EXPECT_TRUE(light.contains("background: #ffffff;")) << light.toStdString();
    EXPECT_TRUE(dark.contains("background: #1d2027;")) << dark.toStdString();
    // This pair is a white background followed by the light Ink; finding it would mean that a
    // light rule got into the dark sheet.
    EXPECT_FALSE(dark.contains("#ffffff;\n  color: #1f2328"));
    for (const QString& sheet : {light, dark}) {
        EXPECT_FALSE(sheet.contains("letter-spacing")); // not a style sheet property: applied to fonts
        // A rule's own brace is followed by a line break, so "{Ink" could only be a reference left
        // unresolved.
        EXPECT_FALSE(sheet.contains('{' + QString("Ink")));
        EXPECT_TRUE(sheet.contains("QTabBar::tab {\n  font-size: 13px;\n  min-height: 30px;\n  padding: 4px 12px 4px 12px;"));
        EXPECT_TRUE(sheet.contains("QFrame[classes~=\"droparea\"] {\n  border: 1px solid #adb5bd;\n  border-radius: 8px;"));
    }
}

TEST_F(StylesTest, ThemeSwitchReachesTwoOpenWindows)
{
    // Applied before the windows exist, so they have to pick the sheet up as they are built.
    FStyles::Clean().Apply(&Nivara::Test::KitApp());
    struct Window {
        QWidget top;
        FBox* card = nullptr;
        QLabel* caption = nullptr;
    };
    Window windows[2];
    for (Window& w : windows) {
        w.caption = new QLabel("CONNESSIONI");
        FAva::AddClass(w.caption, "caption");
        w.card = FAva::Card(w.caption);
        FAva::Children(&w.top, {w.card});
        w.top.show();
    }
    QCoreApplication::processEvents();
    for (Window& w : windows) {
        EXPECT_EQ(w.card->Background(), QColor(0xff, 0xff, 0xff));
        // QFont stores letter spacing in steps of 1/64, so 0.8 comes back as 51/64, about 0.797.
        EXPECT_NEAR(w.caption->font().letterSpacing(), 0.8, 1.0 / 64);
    }
    EXPECT_TRUE(qApp->styleSheet().contains("#ffffff"));

    FTheme::SetMode(FThemeMode::Dark);
    QCoreApplication::processEvents();
    for (Window& w : windows) {
        EXPECT_EQ(w.card->Background(), QColor(0x1d, 0x20, 0x27));
        EXPECT_EQ(w.card->BorderBrush(), QColor(0x2c, 0x31, 0x3a));
        EXPECT_EQ(w.top.palette().color(QPalette::Window), QColor(0x16, 0x18, 0x1d));
        // The spacing lives in the font and not in the sheet, so it has to survive the change of
        // sheet.
        EXPECT_NEAR(w.caption->font().letterSpacing(), 0.8, 1.0 / 64);
    }
    EXPECT_EQ(qApp->styleSheet(), FStyles::Clean().Sheet(true));

    // Later sheets follow the earlier ones, and a changed resource regenerates them.
    FStyles later;
    later.For("QPushButton").Set("min-height", "24px").Set("color", "{Ink}");
    later.Apply(&Nivara::Test::KitApp());
    // Being last matters: between rules of equal weight the later one wins.
    EXPECT_TRUE(qApp->styleSheet().endsWith(later.Sheet(true)));
    FResources::App().Set("Ink", QColor(1, 2, 3), QColor(4, 5, 6));
    // The mode is still dark, so the second colour counts: (4, 5, 6) is #040506. It closes the
    // sheet because color was the last property set.
    EXPECT_TRUE(qApp->styleSheet().endsWith("color: #040506;\n}\n")) << qApp->styleSheet().toStdString();
    // Ink was changed in the shared resources, so the standard values are put back.
    FThemes::Standard().Put();
}

TEST_F(StylesTest, ControlSheetsFollowTheThemeToo)
{
    QPushButton button("ok");
    FStyles own;
    own.For("QPushButton").Set("background", "{Panel}");
    own.Apply(&button);
    EXPECT_EQ(button.styleSheet(), "QPushButton {\n  background: #ffffff;\n}\n");
    // No events are run before the next check: the button's sheet must be new by the time SetMode
    // returns.
    FTheme::SetMode(FThemeMode::Dark);
    EXPECT_EQ(button.styleSheet(), "QPushButton {\n  background: #1d2027;\n}\n");
}

} // namespace
