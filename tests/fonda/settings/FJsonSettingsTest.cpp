/*
 * Checks the JSON store against real files: what its lenient reader accepts, how members turn into
 * text, and the exact indented output of a save. JsonFile opens a store on a given text, or on no
 * file at all, and Saved forces the write and returns the bytes. Dots in a key walk down nested
 * objects, so most tests pair a dotted key with the member it should reach. The last test covers
 * input that is refused and the copy kept of it.
 */
#include "fonda/settings/FJsonSettings.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <limits>

using FONDA::FSettings;
using Nivara::Test::ReadAll;
using Nivara::Test::TestFolder;
using Nivara::Test::WriteAll;

namespace {

struct JsonFile {
    TestFolder folder;
    QString path = folder.File("nivara.json");
    std::unique_ptr<FSettings> store;

    explicit JsonFile(const QByteArray& text = QByteArray())
    {
        if (!text.isNull())
            WriteAll(path, text);
        store = FSettings::Open(path);
        store->SetSaveDelay(600000);
        // With defaults off, a read that misses does not add a member, so the saved text and the
        // key lists show only what a test put there.
        store->SetWriteDefaults(false);
    }
    QByteArray Saved()
    {
        store->Save();
        return ReadAll(path);
    }
};

TEST(JsonSettings, AcceptsCommentsAndTrailingCommas)
{
    // Comment marks and brackets count only outside strings: the value of "s" looks like a comment
    // and must survive whole.
    JsonFile file(R"({
  // a line comment, with "quotes" and a comma,
  "a": { "b": 1, },
  /* block, ] */ "c": [ "x", "y", /* last, */ ],
  "s": "// kept, }",
})");
    FSettings& s = *file.store;
    ASSERT_FALSE(s.LoadError()) << s.LoadError()->toStdString();
    EXPECT_EQ(s.GetInt("a.b", 0), 1);
    EXPECT_EQ(s.GetList("c"), (QStringList{"x", "y"}));
    EXPECT_EQ(s.GetString("s", ""), "// kept, }");
}

TEST(JsonSettings, ReadsMembersAsText)
{
    // Unlike the INI store, letter case counts here: "a" misses although "A" exists. Objects and
    // arrays have no text of their own, so reading them as a string gives the default.
    JsonFile file(R"({"baud": 115200, "on": true, "f": 1.50, "o": {"x": 1}, "A": "upper",
                     "arr": [1, null, "s", true], "e": {}})");
    FSettings& s = *file.store;
    const struct {
        const char* key;
        const char* text;
    } cases[] = {{"baud", "115200"}, {"on", "true"}, {"f", "1.5"}, {"o", "(none)"},
                 {"o.x", "1"},       {"a", "(none)"}, {"A", "upper"}, {"arr", "(none)"}};
    for (const auto& c : cases)
        EXPECT_EQ(s.GetString(c.key, "(none)"), c.text) << c.key;
    // The null item is skipped and the others turn into text, so four items give three.
    EXPECT_EQ(s.GetList("arr"), (QStringList{"1", "s", "true"}));
    // An array is listed once under its own name, and the empty object "e" adds no key.
    EXPECT_EQ(s.Keys(), (QStringList{"baud", "on", "f", "o.x", "A", "arr"}));
    EXPECT_TRUE(s.Contains("arr"));
}

TEST(JsonSettings, WritesTypedMembersIndented)
{
    JsonFile file;
    FSettings& s = *file.store;
    s.Change("n.i", 5);
    s.Change("n.d", 2.5);
    s.Change("n.b", true);
    s.Change("n.s", QString::fromUtf8("\u00E8 <&> ' \" \\ \n\x01 /"));
    // This is 2 to the power 53 plus 1, which a double cannot hold exactly, so it is written as a
    // string to keep its last digit.
    s.Change("n.l", qint64(9007199254740993));
    // JSON has no number for infinity, so it too is stored as text.
    s.Change("n.x", std::numeric_limits<double>::infinity());
    // The empty part between the two dots is skipped, which puts the list at "l" inside "m".
    s.SetList("m..l", {"1", "due"});
    // The raw string is interrupted for "\xC3\xA8" because escapes are not processed inside it;
    // those two bytes are the accented letter in UTF-8, which is written unescaped.
    EXPECT_EQ(file.Saved(), QByteArray(R"({
  "n": {
    "i": 5,
    "d": 2.5,
    "b": true,
    "s": ")" "\xC3\xA8" R"( <&> ' \" \\ \n\u0001 /",
    "l": "9007199254740993",
    "x": "inf"
  },
  "m": {
    "l": [
      "1",
      "due"
    ]
  }
}
)"));
    // Written values read back equal, so changing them again is no change.
    EXPECT_FALSE(s.Dirty());
    s.Change("n.d", 2.5);
    // The text "true" equals the text of the stored boolean, so the member keeps its type and the
    // store stays clean.
    s.Change("n.b", "true");
    EXPECT_FALSE(s.Dirty());
}

TEST(JsonSettings, ReplacesValuesInTheWayAndKeepsEmptyParents)
{
    JsonFile file(R"({"a": 1, "k": {"b": 2}})");
    FSettings& s = *file.store;
    // The number 1 stands where an object is needed, so it gives way to one that holds b.
    s.Change("a.b", 2);
    s.Remove("k.b");
    // By now k.b is gone, so the path ends early and the removal does nothing.
    s.Remove("k.b.c");
    EXPECT_EQ(file.Saved(), "{\n  \"a\": {\n    \"b\": 2\n  },\n  \"k\": {}\n}\n");
}

TEST(JsonSettings, EmptyFileIsAnEmptyRoot)
{
    // White space alone counts as an empty file, not as a syntax error.
    JsonFile file(" \n\t");
    EXPECT_FALSE(file.store->LoadError());
    file.store->Change("x", 1);
    EXPECT_EQ(file.Saved(), "{\n  \"x\": 1\n}\n");
}

TEST(JsonSettings, SyntaxErrorsAndOtherRootsAreDamage)
{
    const struct {
        QByteArray text;
        const char* error;
    } cases[] = {{"[1, 2]", "the root of the file is not an object"},
                 {"\"text\"", "the root of the file is not an object"},
                 {"{\"a\": }", "parse error"},
                 {"{\"a\": 1 /* open", "parse error"}};
    for (const auto& c : cases) {
        JsonFile file(c.text);
        ASSERT_TRUE(file.store->LoadError()) << c.text.constData();
        EXPECT_TRUE(file.store->LoadError()->contains(c.error)) << file.store->LoadError()->toStdString();
        // The copy has to match the damaged input byte for byte.
        EXPECT_EQ(ReadAll(file.path + ".bad"), c.text);
    }
}

} // namespace
