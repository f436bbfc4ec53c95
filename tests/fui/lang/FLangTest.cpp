#include "fui/lang/FLang.h"

#include "fonda/settings/FSettings.h"
#include "support/KitApp.h"
#include "support/TestFolder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using FUI::FLang;

namespace {

class Lang : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Nivara::Test::KitApp();
    }
    void TearDown() override
    {
        FLang::SetLanguage(QStringLiteral("en"));
        FLang::SetOverrideStore(nullptr);
    }
};

TEST_F(Lang, TextByLanguage)
{
    EXPECT_EQ(FLang::Language(), QStringLiteral("en"));
    // The Italian row for "fui.ok" passes "Okay" but expects "OK", which proves that the table was
    // used and not the fallback. An unknown key and an unknown language both end at the fallback.
    struct Case {
        const char* language;
        const char* key;
        const char* fallback;
        const char* text;
    } cases[] = {
        {"en", "fui.ok", "OK", "OK"},
        {"en", "fui.cancel", "Cancel", "Cancel"},
        {"en", "fui.theme.system", "As the system", "As the system"},
        {"it", "fui.ok", "Okay", "OK"},
        {"it", "fui.cancel", "Cancel", "Annulla"},
        {"it", "fui.theme.system", "As the system", "Come il sistema"},
        {"it", "fui.non.esiste", "Fallback", "Fallback"},
        {"de", "fui.cancel", "Cancel", "Cancel"}, // no such table
    };
    for (const Case& c : cases) {
        FLang::SetLanguage(QString::fromLatin1(c.language));
        EXPECT_EQ(FLang::T(QString::fromLatin1(c.key), QString::fromLatin1(c.fallback)), QString::fromUtf8(c.text))
            << c.language << " " << c.key;
    }
}

TEST_F(Lang, ItalianTable)
{
    const auto& table = FLang::Italian();
    EXPECT_EQ(table.size(), 34);
    EXPECT_EQ(table.value(QStringLiteral("fui.code.savetitle")), QStringLiteral("Salva il codice"));
    EXPECT_EQ(table.value(QStringLiteral("fui.log.pause")), QStringLiteral("Pausa"));
    for (auto it = table.begin(); it != table.end(); ++it)
        EXPECT_TRUE(it.key().startsWith(QStringLiteral("fui."))) << it.key().toStdString();
    EXPECT_EQ(FLang::FileExtension, QStringLiteral(".json"));
}

TEST_F(Lang, OverrideStoreHasTheLastWordAndRecordsMissingKeys)
{
    Nivara::Test::TestFolder folder;
    auto store = FONDA::FSettings::Open(folder.File("lang.ini"));
    // This entry must win over the fallback passed below.
    store->Change(QStringLiteral("fui.cancel"), QStringLiteral("Basta"));
    FLang::SetOverrideStore(store.get());
    EXPECT_EQ(FLang::T(QStringLiteral("fui.cancel"), QStringLiteral("Cancel")), QStringLiteral("Basta"));
    EXPECT_EQ(FLang::T(QStringLiteral("fui.search"), QStringLiteral("Search")), QStringLiteral("Search"));
    // The lookup itself wrote the missing key into the store.
    EXPECT_TRUE(store->Contains(QStringLiteral("fui.search")));
    FLang::SetLanguage(QStringLiteral("it"));
    EXPECT_EQ(FLang::T(QStringLiteral("fui.theme"), QStringLiteral("Theme")), QStringLiteral("Tema"));
    // What gets recorded is the text found for the current language, "Tema", and not the fallback
    // "Theme".
    EXPECT_EQ(store->GetString(QStringLiteral("fui.theme"), QString()), QStringLiteral("Tema"));
    // The store is a local and is gone before TearDown runs, so it is detached while it still
    // exists.
    FLang::SetOverrideStore(nullptr);
}

TEST_F(Lang, TrChoosesThePropertyByKind)
{
    QWidget window;
    struct Case {
        // Controls are made by a function so that each is created only when the loop reaches it.
        std::function<QObject*()> make;
        const char* property;
    } cases[] = {
        {[&] { return new QLabel(&window); }, "text"},
        {[&] { return new QPushButton(&window); }, "text"},
        {[&] { return new QCheckBox(&window); }, "text"},
        {[&] { return new QAction(&window); }, "text"},
        {[&] { return new QMenu(&window); }, "title"},
        {[&] { return new QGroupBox(&window); }, "title"},
        {[&] { return new QLineEdit(&window); }, "placeholderText"},
        {[&] { return new QTextEdit(&window); }, "placeholderText"},
        {[&] { return new QPlainTextEdit(&window); }, "placeholderText"},
        {[] { return new QLabel; }, "text"},       // a label is a label also as a window
        {[] { return new QWidget; }, "windowTitle"},
        {[] { return new QDialog; }, "windowTitle"},
    };
    for (const Case& c : cases) {
        // Controls made with a parent are deleted by window; one without a parent is deleted here
        // at the end of its round.
        std::unique_ptr<QObject> owned;
        QObject* control = c.make();
        if (!control->parent())
            owned.reset(control);
        // The language is English here, so the fallback "Fatto" is what arrives, although the
        // Italian table has its own text for this key.
        EXPECT_EQ(FLang::Tr(control, QStringLiteral("fui.ok"), QStringLiteral("Fatto")), control);
        EXPECT_EQ(control->property(c.property).toString(), QStringLiteral("Fatto"))
            << control->metaObject()->className();
    }
    // The typed form hands back the control itself.
    QLabel* label = FLang::Tr(new QLabel(&window), QStringLiteral("fui.info"), QStringLiteral("Info"));
    // No cast is needed to reach text(): Tr returned a QLabel pointer, not a QObject pointer.
    EXPECT_EQ(label->text(), QStringLiteral("Info"));
}

TEST_F(Lang, TrFailsOnAControlWithoutTextProperty)
{
    QWidget window;
    // The parent matters: a widget without one is a window, and Tr could then fill its title.
    QSlider* slider = new QSlider(&window);
    QObject plain;
    struct Case {
        QObject* control;
        const char* message;
    } cases[] = {
        {slider, "Tr: no text property on QSlider; use FLang.Bind"},
        {&plain, "Tr: no text property on QObject; use FLang.Bind"},
    };
    for (const Case& c : cases) {
        // Caught by hand because the message is checked too; it names the Qt class of the control
        // and points to Bind.
        try {
            FLang::Tr(c.control, QStringLiteral("fui.ok"), QStringLiteral("OK"));
            ADD_FAILURE() << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(Lang, BindHoldsControlsWeaklyAndRefreshFollowsTheLanguage)
{
    // Bindings are counted for the whole process and other cases may have left some, so the checks
    // are relative to this number.
    const int before = FLang::BindingCount();
    auto kept = std::make_unique<QLabel>();
    auto gone = std::make_unique<QObject>();
    FLang::Bind(kept.get(), "text", QStringLiteral("fui.cancel"), QStringLiteral("Cancel"));
    // QObject declares no such property; setting an unknown name creates a dynamic one, so Bind
    // also works on objects without a text property.
    FLang::Bind(gone.get(), "etichetta", QStringLiteral("fui.cancel"), QStringLiteral("Cancel"));
    EXPECT_EQ(gone->property("etichetta").toString(), QStringLiteral("Cancel"));
    EXPECT_EQ(FLang::BindingCount(), before + 2);
    // Destroying the object is enough to drop its binding; nothing has to be unbound by hand.
    gone.reset();
    EXPECT_EQ(FLang::BindingCount(), before + 1);
    FLang::SetLanguage(QStringLiteral("it"));
    // Refresh writes the texts of the language set at that moment, so it comes after SetLanguage.
    // It runs with one bound object already destroyed, which it must not touch.
    FLang::Refresh();
    EXPECT_EQ(kept->text(), QStringLiteral("Annulla"));
    EXPECT_THROW(FLang::Bind(nullptr, "text", QStringLiteral("k"), QStringLiteral("f")), std::invalid_argument);
}

} // namespace
