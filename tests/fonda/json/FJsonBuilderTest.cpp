/*
 * Checks the text that FJsonBuilder writes, character by character and as a whole document.
 * Escaping and comma removal are tested alone first, then together in a document built item by
 * item. Results are compared with exact strings and also read back by nlohmann::json, so a wrong
 * expectation that is not valid JSON would be noticed.
 */
#include "fonda/json/FJsonBuilder.h"
#include "fonda/json/FJsonTool.h"

#include <QLocale>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

using FONDA::FJsonBuilder;
using FONDA::FJsonTool;

namespace {

TEST(FJsonBuilderEscape, ControlCharactersOnlyAreEscaped)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QString::fromUtf8("\t\"\x01"), "\\t\\\"\\u0001"},
        {QString::fromUtf8("\b\f\n\r\\"), "\\b\\f\\n\\r\\\\"},
        {QString::fromUtf8("\x1f\x7f"), QString::fromUtf8("\\u001F\x7f")},
        {QString::fromUtf8("caff\xC3\xA8 / \xF0\x9F\x98\x80 \xE2\x80\xA8"), QString::fromUtf8("caff\xC3\xA8 / \xF0\x9F\x98\x80 \xE2\x80\xA8")},
        {QString(QChar(0)), "\\u0000"},
        {"", ""},
        {QString(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FJsonBuilder::EscapeJsonString(c.in), c.out) << c.in.toStdString();
    // A null QString equals "", so the table cannot tell the two apart; this checks that null
    // input comes back empty but not null.
    EXPECT_FALSE(FJsonBuilder::EscapeJsonString(QString()).isNull());
}

TEST(FJsonBuilderEscape, EveryCharacterSurvivesAStrictReader)
{
    QString all;
    for (char16_t c = 0; c < 0x3000; ++c)
        if (!QChar::isSurrogate(c))
            all += QChar(c);
    QString doc = "{";
    FJsonBuilder::AppendQuoted(doc, "k");
    doc += ":";
    FJsonBuilder::AppendQuoted(doc, all);
    doc += "}";
    const nlohmann::json parsed = nlohmann::json::parse(doc.toStdString());
    EXPECT_EQ(QString::fromStdString(parsed["k"].get<std::string>()), all);

    // The project's own parser must undo the escapes as well; the single pair is the first child
    // of the root.
    FJsonTool parser;
    const FJsonTool::JnodePtr root = parser.Parse(doc);
    ASSERT_TRUE(root && root->child);
    EXPECT_EQ(root->child->value, all);
}

TEST(FJsonBuilderComma, OneTrailingCommaGoes)
{
    // One comma goes, at the end or just before a single line ending, which is kept: "a,\r\n"
    // becomes "a\r\n". A space or a second newline after the comma leaves the text as it was.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"a,", "a"}, {"a,\r\n", "a\r\n"}, {"a,\n", "a\n"}, {"a,\r", "a\r"}, {"a,,", "a,"},
        {"a, ", "a, "}, {"a,\n\n", "a,\n\n"}, {"a", "a"}, {"", ""}, {",", ""},
    };
    for (const auto& c : cases) {
        QString buffer = c.in;
        FJsonBuilder::removeComma(buffer);
        EXPECT_EQ(buffer, c.out) << c.in.toStdString();
    }
}

TEST(FJsonBuilderItems, WritesTheExactTextAndAStrictReaderAgrees)
{
    // With Italian grouping 1234567 could come out as 1.234.567, which is not a JSON number.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy)); // numbers must not follow the user's locale
    FJsonBuilder json;
    json.Append(u"{");
    json.addStringObject("s", "d\"q");
    json.addIntObject("min", std::numeric_limits<qint32>::min());
    json.addIntObject("big", 1234567);
    json.addBoolObject("t", true);
    json.addBoolObject("f", false);
    json.addRawObject("raw", "[1,{\"x\":null}]");
    json.addStartObjectName("o");
    json.addStartObjectName("empty");
    json.addEndObject();
    json.addEndObject();
    json.addStartArray("a");
    // The text added by hand ends with a comma, and addEndArray has to drop it to give [1,2].
    json.Append(u"1,2,");
    json.addEndArray();
    json.addStartArray("none");
    json.addEndArray();
    // Removes the comma after the last item, which would otherwise stand before the closing brace.
    json.removeComma();
    json.Append(u"}");
    QLocale::setDefault(QLocale::c());

    const QString expected = "{\"s\":\"d\\\"q\",\"min\":-2147483648,\"big\":1234567,\"t\":true,\"f\":false,"
                             "\"raw\":[1,{\"x\":null}],\"o\":{\"empty\":{}},\"a\":[1,2],\"none\":[]}";
    EXPECT_EQ(json.ToString(), expected);
    const nlohmann::json parsed = nlohmann::json::parse(json.ToString().toStdString());
    EXPECT_EQ(parsed["min"], std::numeric_limits<qint32>::min());
    EXPECT_EQ(parsed["s"], "d\"q");
    EXPECT_TRUE(parsed["o"]["empty"].empty());
}

} // namespace
