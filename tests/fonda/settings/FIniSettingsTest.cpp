#include "fonda/settings/FIniSettings.h"
#include "fonda/settings/FSettingsFormatError.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using FONDA::FSettings;
using Nivara::Test::ReadAll;
using Nivara::Test::TestFolder;
using Nivara::Test::WriteAll;

namespace {

// A store opened on an INI file holding text; saved only when a test asks.
struct IniFile {
    // The order of these members matters: path is built from folder, and store, being last, is
    // destroyed before the folder it may still save into.
    TestFolder folder;
    QString path = folder.File("nivara.ini");
    std::unique_ptr<FSettings> store;

    explicit IniFile(const QByteArray& text)
    {
        // A null text means that no file exists when the store opens, which differs from an empty
        // file.
        if (!text.isNull())
            WriteAll(path, text);
        store = FSettings::Open(path);
        // Ten minutes is longer than any test here runs, so the timer never saves behind a test's
        // back.
        store->SetSaveDelay(600000);
    }
    QByteArray Saved()
    {
        store->Save();
        return ReadAll(path);
    }
};

// One row of the edit table. A null before starts without a file, and edit sees only the FSettings
// interface, so a row cannot reach into the INI class.
struct EditCase {
    const char* name;
    QByteArray before;
    std::function<void(FSettings&)> edit;
    QByteArray after;
};

class IniEdit : public testing::TestWithParam<EditCase> {};

TEST_P(IniEdit, LeavesTheExpectedFile)
{
    const EditCase& c = GetParam();
    IniFile file(c.before);
    // Stops the row here if the starting text did not load, because the edit would then run on an
    // empty store and the comparison would mislead.
    ASSERT_FALSE(file.store->LoadError());
    c.edit(*file.store);
    EXPECT_EQ(file.Saved(), c.after);
}

const EditCase kEdits[] = {
    {"DefaultOfEmptyStoreMakesOneSection", QByteArray(), [](FSettings& s) { EXPECT_EQ(s.GetInt("a.b", 5), 5); },
     "[a]\nb = 5\n"},
    {"KeyWithoutDotGoesToTheTop", "[s]\nx = 1\n", [](FSettings& s) { s.Change("top", 1); }, "top = 1\n[s]\nx = 1\n"},
    {"KeyWithoutDotGoesAboveALeadingComment", "# c\n[s]\nx = 1\n", [](FSettings& s) { s.Change("top", 1); },
     "top = 1\n# c\n[s]\nx = 1\n"},
    {"KeyWithoutDotFollowsTheLastTopKey", "; c\r\nk=v  \r\n[ s ]\r\n  a =  b = c\r\n",
     [](FSettings& s) { s.Change("z", true); }, "; c\nk = v\nz = true\n[ s ]\na = b = c\n"},
    {"SecondKeyGoesBeforeTheCommentsThatFollow", "[s]\nx = 1\n# note\n\n[t]\ny = 2\n",
     [](FSettings& s) { s.Change("s.z", 3); }, "[s]\nx = 1\nz = 3\n# note\n\n[t]\ny = 2\n"},
    {"KeyOfAnEmptySectionFollowsItsHeader", "[s]\n# c\n", [](FSettings& s) { s.Change("S.k", 1); },
     "[s]\nk = 1\n# c\n"},
    {"NewSectionAfterABlankLine", "[s]\nx = 1\n", [](FSettings& s) { s.Change("new.k", "v"); },
     "[s]\nx = 1\n\n[new]\nk = v\n"},
    {"NewSectionReusesTrailingBlank", "[s]\nx = 1\n  \n", [](FSettings& s) { s.Change("new.k", "v"); },
     "[s]\nx = 1\n  \n[new]\nk = v\n"},
    {"MissingFinalLineEndIsAdded", "[s]\nx = 1", [](FSettings& s) { s.Change("s.y", 2.5); },
     "[s]\nx = 1\ny = 2.5\n"},
    {"LetterCaseIgnoredAndKept", "[connessione.Banco]\ntipo = TCP\n",
     [](FSettings& s) { s.Change("CONNESSIONE.banco.TIPO", "SSH"); }, "[connessione.Banco]\ntipo = SSH\n"},
    {"FirstOfTwoEqualKeysIsChanged", "[s]\nk = 1\nk = 2\n", [](FSettings& s) { s.Change("s.k", 3); },
     "[s]\nk = 3\nk = 2\n"},
    {"ShorterListDropsTheRest", "[m]\nelenco1 = a\nelenco2 = b\nelenco3 = c\nelenco4 = d\n",
     [](FSettings& s) { s.SetList("m.elenco", {"x", "y"}); }, "[m]\nelenco1 = x\nelenco2 = y\n"},
    {"LongerListKeepsItsOrder", "[m]\nelenco1 = a\n# c\n",
     [](FSettings& s) { s.SetList("m.elenco", {"a", "b", "c"}); }, "[m]\nelenco1 = a\nelenco2 = b\nelenco3 = c\n# c\n"},
    {"EmptyListRemovesAllItems", "[m]\nelenco1 = a\nelenco2 = b\n", [](FSettings& s) { s.SetList("m.elenco", {}); },
     "[m]\n"},
    {"RemoveOfAListRemovesItsItems", "[m]\nelenco1 = a\nelenco2 = b\nx = 1\n",
     [](FSettings& s) { s.Remove("m.elenco"); }, "[m]\nx = 1\n"},
    {"TabInsideAValueIsKept", QByteArray(), [](FSettings& s) { s.Change("a", "x\ty"); }, "a = x\ty\n"},
    // Lone CRs before a line end are part of it: a comment or header keeping them would change at every save.
    {"CarriageReturnsBeforeALineEndGo", "; c\r\r\n[s]\r\r\r\n\r\r", [](FSettings& s) { s.Change("s.k", 1); },
     "; c\n[s]\nk = 1\n\n"},
};

// The row name becomes part of the test name, so it must be unique and made of letters, digits and
// underscores only, as gtest demands.
INSTANTIATE_TEST_SUITE_P(Cases, IniEdit, testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniSettings, LooksUpWithoutLetterCaseAndFirstMatchWins)
{
    // The key k occurs twice in [s] and again in [S], which is the same section when letter case
    // is ignored; the first one in file order, 1, must win.
    IniFile file("top = 0\n[connessione.Banco]\ntipo = TCP\n[s]\nk = 1\nk = 2\n[a.b]\n  c  =  x = y  \n[S]\nk = 3\n");
    FSettings& s = *file.store;
    // Without this the miss on connessione.tipo would store "(none)" as a new key, spoiling both
    // the key list and the Dirty check below.
    s.SetWriteDefaults(false);
    const struct {
        const char* key;
        const char* value;
    } cases[] = {{"CONNESSIONE.banco.TIPO", "TCP"}, {"s.k", "1"},  {"S.K", "1"},
                 {"a.b.c", "x = y"},                {"TOP", "0"}, {"connessione.tipo", "(none)"}};
    for (const auto& c : cases)
        EXPECT_EQ(s.GetString(c.key, "(none)"), c.value) << c.key;
    // Keys reports what the file holds, not what a lookup can reach: s.k appears twice, and S.k
    // keeps its own spelling.
    EXPECT_EQ(s.Keys(), (QStringList{"top", "connessione.Banco.tipo", "s.k", "s.k", "a.b.c", "S.k"}));
    EXPECT_FALSE(s.Dirty());
}

TEST(IniSettings, ListsReadUpToTheFirstGap)
{
    // The items are l1, l2 and l4. Reading counts up from 1 and stops at the missing l3, so d is
    // not returned.
    IniFile file("[m]\nl1 = a\nl2 = b\nl4 = d\n");
    EXPECT_EQ(file.store->GetList("m.l"), (QStringList{"a", "b"}));
    // No line is called l, yet the list counts as present because its first item exists.
    EXPECT_TRUE(file.store->Contains("m.l"));
    EXPECT_TRUE(file.store->GetList("m.none").isEmpty());
    EXPECT_FALSE(file.store->Contains("m.none"));
    EXPECT_FALSE(file.store->Dirty()) << "GetList never writes";
}

TEST(IniSettings, DamagedLinesAreReportedByNumber)
{
    // Line numbers start at 1 and the quoted text is trimmed, so "  = v  " is reported as "= v".
    const struct {
        QByteArray text;
        const char* error;
    } cases[] = {
        {"[a]\nb = 1\nnot a pair\n", "line 3 is not \u00ABkey = value\u00BB: not a pair"},
        {"  = v  \n", "line 1 is not \u00ABkey = value\u00BB: = v"},
        {"[a\n", "line 1 is not \u00ABkey = value\u00BB: [a"},
    };
    for (const auto& c : cases) {
        IniFile file(c.text);
        ASSERT_TRUE(file.store->LoadError()) << c.text.constData();
        EXPECT_EQ(*file.store->LoadError(), QString::fromUtf8(c.error));
        // Loading is all or nothing: the first row has a good pair, b = 1, before its bad line,
        // and even that is dropped.
        EXPECT_TRUE(file.store->Keys().isEmpty());
    }
}

// Keys and values that would come back as other lines, another key or not at all.
TEST(IniSettings, RefusesWhatWouldNotReadBack)
{
    // Some rows would be valid text with another meaning. Key "[b" with value "v]" would be
    // written as "[b = v]", which reads as a section header; "#b" and ";b" would become comments,
    // and "b=c" would split at its first equals sign into key b.
    const struct {
        const char* key;
        const char* value;
    } cases[] = {
        {"a.b", "x\ny"}, {"a.b", "x\rb"},  {"a.b", "x\x01"}, {"a\nb.c", "v"}, {"a.b\n", "v"}, {"a.", "v"},
        {"a.b=c", "v"},  {"a.[b", "v]"},   {"a.#b", "v"},    {"a.;b", "v"},   {"a. b", "v"},  {"a.b ", "v"},
        {" a.b", "v"},   {"a.b\tc", "v"}, {"", "v"},
    };
    IniFile file("[a]\nb = 1\n");
    FSettings& s = *file.store;
    for (const auto& c : cases)
        EXPECT_THROW(s.Change(c.key, c.value), std::invalid_argument) << c.key << " = " << c.value;
    // The first item is acceptable and the second is not, so the whole list has to be checked
    // before anything is stored.
    EXPECT_THROW(s.SetList("a.l", {"fine", "line\nbreak"}), std::invalid_argument);
    // A read checks its key too, because a missing key would be written with its default.
    EXPECT_THROW(s.GetString("a.", "default"), std::invalid_argument);
    EXPECT_FALSE(s.Dirty());
    EXPECT_FALSE(s.Contains("a.l")) << "a refused list leaves no item behind";
    EXPECT_EQ(file.Saved(), "[a]\nb = 1\n");
}

} // namespace
