#include "fonda/settings/FSettings.h"
#include "fui/kit/KitTestApp.h"
#include "fui/themes/FResources.h"
#include "fui/themes/FTheme.h"
#include "fui/themes/FThemes.h"
#include "support/CartellaImpostazioni.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QMenu>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace FUI;

namespace {

// An object with colour properties, as the kit's controls have.
class Swatch : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor colour MEMBER colour)
    Q_PROPERTY(QBrush brush MEMBER brush)
public:
    QColor colour;
    QBrush brush;
};

class ThemeTest : public testing::Test {
protected:
    void SetUp() override { Nivara::Test::ResetTheme(); }
    void TearDown() override { Nivara::Test::ResetTheme(); }

    std::unique_ptr<FONDA::FSettings> Store(const QByteArray& content)
    {
        return folder.Apri(content);
    }

    // Finds an item by the mode stored in its data, not by its text. It returns null if there is
    // none, and the callers dereference the result without checking.
    static QAction* Item(QMenu& menu, FThemeMode mode)
    {
        for (QAction* action : menu.actions())
            if (action->data().toInt() == static_cast<int>(mode))
                return action;
        return nullptr;
    }

    // Reads the mode back from the check marks. Counting them also catches a menu where the old
    // item stayed checked next to the new one, or where none is checked.
    static FThemeMode Checked(QMenu& menu)
    {
        FThemeMode found = FThemeMode::System;
        int count = 0;
        for (QAction* action : menu.actions())
            if (action->isChecked()) {
                found = static_cast<FThemeMode>(action->data().toInt());
                ++count;
            }
        EXPECT_EQ(count, 1);
        return found;
    }

    Nivara::Test::CartellaImpostazioni folder;
};

TEST_F(ThemeTest, RememberReadsTheStoredModeAndWritesNothing)
{
    struct Case {
        QByteArray stored; // null: no key
        FThemeMode expected;
    };
    // Matching ignores case, as LIGHT shows. An unknown word such as viola and a missing key both
    // end in the fallback passed to Remember, which is Dark.
    const Case cases[] = {
        {"[finestra]\ntema=dark\n", FThemeMode::Dark},
        {"[finestra]\ntema=LIGHT\n", FThemeMode::Light},
        {"[finestra]\ntema=System\n", FThemeMode::System},
        {"[finestra]\ntema=viola\n", FThemeMode::Dark},
        {QByteArray(), FThemeMode::Dark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        FTheme::Detach();
        // The null case writes no file, so without this removal it would read the viola line left
        // by the case before it.
        QFile::remove(folder.File("nivara.ini"));
        auto settings = Store(c.stored);
        // Turned on so that the check below covers the setting under which a missing key could be
        // filled in: Remember must still leave the store unchanged.
        settings->SetWriteDefaults(true);
        FTheme::Remember(*settings, "finestra.tema", FThemeMode::Dark);
        EXPECT_EQ(FTheme::Mode(), c.expected);
        EXPECT_FALSE(settings->Dirty());
        // The key is present exactly when the case stored it, so the fallback is not added for the
        // null case.
        EXPECT_EQ(settings->Contains("finestra.tema"), !c.stored.isNull());
        // The settings object dies at the end of this iteration, so the theme has to let go of it
        // first.
        FTheme::Detach();
    }
}

TEST_F(ThemeTest, MenusInTwoWindowsFollowAChangeFromEitherAndRewriteTheKey)
{
    auto settings = Store("[finestra]\ntema=System\n");
    FTheme::Remember(*settings, "finestra.tema", FThemeMode::System);
    QMenu first, second;
    FTheme::Fill(&first);
    FTheme::Fill(&second);
    ASSERT_EQ(first.actions().size(), 3);
    EXPECT_EQ(Item(first, FThemeMode::Light)->text(), "Light");
    EXPECT_EQ(Item(first, FThemeMode::Dark)->text(), "Dark");
    EXPECT_EQ(Item(first, FThemeMode::System)->text(), "As the system");
    EXPECT_EQ(Checked(second), FThemeMode::System);

    struct Step {
        QMenu* menu;
        FThemeMode mode;
        const char* stored;
    };
    // The steps alternate between the menus and each one picks a mode other than the current one:
    // System to Dark, Dark to Light, Light to System. Both menus are checked after each step, so
    // the change is seen to travel in both directions.
    for (const Step& step : {Step{&first, FThemeMode::Dark, "Dark"}, Step{&second, FThemeMode::Light, "Light"},
                             Step{&first, FThemeMode::System, "System"}}) {
        Item(*step.menu, step.mode)->trigger();
        EXPECT_EQ(FTheme::Mode(), step.mode);
        EXPECT_EQ(settings->GetString("finestra.tema", "?"), step.stored);
        EXPECT_EQ(Checked(first), step.mode);
        EXPECT_EQ(Checked(second), step.mode);
    }

    // Filling again replaces the items; a menu that is gone is simply dropped.
    FTheme::Fill(&first);
    EXPECT_EQ(first.actions().size(), 3);
    {
        // The inner scope destroys this menu before the next SetMode, which then has to cope with
        // a filled menu that no longer exists.
        QMenu gone;
        FTheme::Fill(&gone);
    }
    FTheme::SetMode(FThemeMode::Dark);
    EXPECT_EQ(Checked(first), FThemeMode::Dark);
}

TEST_F(ThemeTest, SystemModeFollowsTheSystemAndReachesEveryWindow)
{
    FThemes::Standard().Put();
    bool systemDark = false;
    // The lambda captures the local by reference, so flipping systemDark later changes the
    // system's answer without installing another detector.
    FTheme::SetSystemDetector([&] { return systemDark; });
    FTheme::SetMode(FThemeMode::System);
    QWidget one, two;
    one.show();
    two.show();
    QSignalSpy darkChanged(&FTheme::Events(), &FThemeEvents::DarkChanged);
    // The expected colours come from the table itself, so the test holds whatever values the
    // standard theme uses.
    const QColor darkBack = FResources::App().Color("Back", true);
    const QColor lightBack = FResources::App().Color("Back", false);
    EXPECT_EQ(one.palette().color(QPalette::Window), lightBack);

    // The platform announces a theme change to its windows; the kit applies it once.
    systemDark = true;
    QEvent change(QEvent::ThemeChange);
    QApplication::sendEvent(&one, &change);
    QApplication::sendEvent(&two, &change);
    // QSignalSpy::wait() only succeeds on an emission that comes after it starts. This therefore
    // also checks that the change is applied later from the event loop and not inside sendEvent.
    ASSERT_TRUE(darkChanged.wait(2000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(FTheme::IsDark());
    EXPECT_EQ(FTheme::Mode(), FThemeMode::System);
    // Two windows received the event, yet the signal must come once.
    EXPECT_EQ(darkChanged.count(), 1);
    EXPECT_EQ(darkChanged.at(0).at(0).toBool(), true);
    EXPECT_EQ(one.palette().color(QPalette::Window), darkBack);
    EXPECT_EQ(two.palette().color(QPalette::Window), darkBack);
    EXPECT_EQ(two.palette().color(QPalette::WindowText), FResources::App().Color("Ink", true));

    // An explicit mode wins over the system.
    FTheme::SetMode(FThemeMode::Light);
    EXPECT_FALSE(FTheme::IsDark());
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), lightBack);
    QCoreApplication::processEvents(); // Qt hands the application palette on to the widgets by posted events
    EXPECT_EQ(one.palette().color(QPalette::Window), lightBack);
}

TEST_F(ThemeTest, PaletteBasedDetectionReadsThePlatformAgainBehindOurPalette)
{
    // The offscreen platform is light; our own dark palette must not be taken for the system's.
    FTheme::SetMode(FThemeMode::Dark);
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), FTheme::Palette(true).color(QPalette::Window));
    // The application palette is still the dark one set above, so a detector that simply read it
    // would answer dark here.
    FTheme::SetMode(FThemeMode::System);
    QEvent change(QEvent::ThemeChange);
    QApplication::sendEvent(qApp, &change);
    QCoreApplication::processEvents();
    EXPECT_FALSE(FTheme::SystemIsDark());
    EXPECT_FALSE(FTheme::IsDark());
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), FTheme::Palette(false).color(QPalette::Window));
}

TEST_F(ThemeTest, ResourcesMergeAndBindings)
{
    FThemes extra;
    // Both notations describe colours, light variant first. In the numeric form the top byte is
    // alpha: 0xff1a7fb5 is opaque with red 1a, green 7f and blue b5.
    extra.Color("Testata", "#0E0E1A", "#0E0E1A").Color("Accent", 0xff1a7fb5u, 0xff30c0e0u);
    extra.Put();
    EXPECT_EQ(FResources::App().Color("Testata", true), QColor(0x0e, 0x0e, 0x1a));
    EXPECT_EQ(FResources::App().Color("Accent", false), QColor(0x1a, 0x7f, 0xb5));
    EXPECT_EQ(FTheme::Palette(true).color(QPalette::Highlight), QColor(0x30, 0xc0, 0xe0));

    // The bad forms include a missing hash, five digits, a seventh character and letters outside
    // the hexadecimal range.
    for (const char* bad : {"0E0E1A", "#0E0E1", "#0E0E1AZ", "#GGGGGG", ""})
        EXPECT_THROW(FThemes().Color("X", QString::fromLatin1(bad), "#000000"), std::invalid_argument) << bad;

    // A bound property follows the variant and a later change of the table; a wrong property is refused.
    const int before = FResources::App().BindingCount();
    {
        // Its own scope lets the swatch die before the last count, which shows that destroying an
        // object releases its bindings without an explicit call.
        Swatch swatch;
        FResources::App().Bind(&swatch, "colour", "Testata");
        FResources::App().Bind(&swatch, "brush", "Accent");
        EXPECT_EQ(FResources::App().BindingCount(), before + 2);
        EXPECT_EQ(swatch.brush.color(), QColor(0x1a, 0x7f, 0xb5));
        FTheme::SetMode(FThemeMode::Dark);
        EXPECT_EQ(swatch.brush.color(), QColor(0x30, 0xc0, 0xe0));
        // Light is red and dark is green. The mode is Dark at this point, so the bound property
        // must turn green at once.
        FResources::App().Set("Testata", Qt::red, Qt::green);
        EXPECT_EQ(swatch.colour, QColor(Qt::green));
        // objectName exists but holds a string, while the next name matches no property at all;
        // both are refused.
        EXPECT_THROW(FResources::App().Bind(&swatch, "objectName", "Ink"), std::invalid_argument);
        EXPECT_THROW(FResources::App().Bind(&swatch, "nothing", "Ink"), std::invalid_argument);
    }
    EXPECT_EQ(FResources::App().BindingCount(), before);
    EXPECT_THROW(FResources::App().Bind(nullptr, "colour", "Ink"), std::invalid_argument);
}

} // namespace

// Fusion outlines a check box in the window colour darkened, which on the dark panels is all but gone: the
// theme's style draws the box's edge in the soft ink, so an unchecked box shows in both variants.
TEST_F(ThemeTest, AnUncheckedCheckBoxShowsItsBoxInBothVariants)
{
    if (QStyle* fusion = QStyleFactory::create("Fusion"))
        QApplication::setStyle(fusion);
    for (const FThemeMode mode : {FThemeMode::Light, FThemeMode::Dark}) {
        FTheme::SetMode(mode);
        QWidget finestra;
        finestra.setAutoFillBackground(true);
        auto* casella = new QCheckBox(QStringLiteral("casella"), &finestra);
        casella->adjustSize();
        finestra.resize(casella->size() + QSize(8, 8));
        casella->move(4, 4);
        const QImage immagine = finestra.grab().toImage();
        QStyleOptionButton opzione;
        opzione.initFrom(casella);
        const QRect box = casella->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opzione, casella)
                              .translated(casella->pos());
        const QColor fondo = finestra.palette().color(QPalette::Window);
        // The strongest contrast along the box's left edge against the window behind it.
        int contrasto = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.left() + 1; ++x)
                contrasto = std::max(contrasto, std::abs(QColor(immagine.pixel(x, y)).lightness() - fondo.lightness()));
        EXPECT_GE(contrasto, 40) << (mode == FThemeMode::Dark ? "dark" : "light");
    }
}

#include "FThemeTest.moc"
