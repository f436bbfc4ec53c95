/*
 * Checks how the named arguments of a call are read as integers, booleans and texts. CallWith
 * parses a JSON object and gives its node to the call; the readers then look a name up and convert
 * what they find. Those that take a default return it for missing, null or unfitting values, while
 * Richiesto throws instead.
 */
#include "fonda/mcp/FChiamataMcp.h"
#include "fonda/mcp/FServerMcp.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using FONDA::FChiamataMcp;
using FONDA::FJsonTool;

namespace {

// A call whose "arguments" object is the given JSON text.
FChiamataMcp CallWith(const QString& arguments)
{
    // The root goes out of scope on return, so the call has to keep the arguments node alive
    // itself.
    FJsonTool parser;
    const FJsonTool::JnodePtr root = parser.Parse("{\"arguments\":" + arguments + "}");
    return FChiamataMcp("t", FONDA::FServerMcp::Figlio(root, "arguments"), nullptr, std::nullopt);
}

TEST(ChiamataMcpReaders, InteroRoundsHalfToEvenClampsAndParsesText)
{
    constexpr qint32 max = std::numeric_limits<qint32>::max();
    constexpr qint32 min = std::numeric_limits<qint32>::min();
    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Numbers out of range are
    // clamped, but quoted text must be a whole integer that fits: 1e12 gives the maximum, while
    // "2147483648" falls back to the default, here -1.
    const struct {
        const char* value;
        qint32 expected;
    } cases[] = {
        {"2.5", 2}, {"3.5", 4}, {"-2.5", -2}, {"-3.5", -4}, {"2.4999", 2}, {"7", 7}, {"\"12\"", 12},
        {"\" -5 \"", -5}, {"\"+8\"", 8}, {"\"12a\"", -1}, {"\"1.5\"", -1}, {"\"\"", -1}, {"\"-\"", -1},
        {"1e12", max}, {"-1e12", min}, {"1e999", max}, {"nan", -1}, {"\"2147483647\"", max},
        {"\"-2147483648\"", min}, {"\"2147483648\"", -1}, {"\"99999999999999999999\"", -1}, {"true", -1},
        {"null", -1}, {"{}", -1}, {"[1]", -1}, {"word", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CallWith(QString("{\"n\":") + c.value + "}").Intero("n", -1), c.expected) << c.value;
    EXPECT_EQ(CallWith("{}").Intero("n", 42), 42);
}

TEST(ChiamataMcpReaders, BooleanoKnowsItalianAndEnglishWords)
{
    const struct {
        const char* value;
        int expected; // 0 false, 1 true, 2 the default
    } cases[] = {
        {"true", 1}, {"false", 0}, {"\"Si\"", 1}, {"\" YES \"", 1}, {"\"1\"", 1}, {"1", 1}, {"1.0", 1},
        {"\"no\"", 0}, {"\"FALSE\"", 0}, {"0", 0}, {"2", 2}, {"\"maybe\"", 2}, {"null", 2}, {"{}", 2}, {"\"\"", 2},
    };
    // Each value is read with both defaults: a recognised one must give the same answer twice, and
    // any other must follow the default.
    for (const auto& c : cases) {
        const FChiamataMcp call = CallWith(QString("{\"b\":") + c.value + "}");
        const bool withTrue = call.Booleano("b", true);
        const bool withFalse = call.Booleano("b", false);
        if (c.expected == 2) {
            EXPECT_TRUE(withTrue) << c.value;
            EXPECT_FALSE(withFalse) << c.value;
        } else {
            EXPECT_EQ(withTrue, c.expected == 1) << c.value;
            EXPECT_EQ(withFalse, c.expected == 1) << c.value;
        }
    }
}

TEST(ChiamataMcpReaders, TestoAndRichiestoTreatNullAndContainersAsMissing)
{
    const FChiamataMcp call = CallWith(
        R"({"s":"x","e":"","n":null,"o":{"k":1},"a":[1],"num":2.50,"b":false,"dup":"old","dup":"new"})");
    EXPECT_EQ(call.Testo("s", "d"), "x");
    EXPECT_EQ(call.Testo("e", "d"), "");
    EXPECT_EQ(call.Testo("n", "d"), "d");
    EXPECT_EQ(call.Testo("o", "d"), "d");
    EXPECT_EQ(call.Testo("a", "d"), "d");
    // Written from the parsed number, so 2.50 loses its final zero.
    EXPECT_EQ(call.Testo("num", "d"), "2.5");
    EXPECT_EQ(call.Testo("b", "d"), "false");
    EXPECT_EQ(call.Testo("gone", "d"), "d");
    EXPECT_EQ(call.Testo("dup", "d"), "new");
    EXPECT_FALSE(call.Nodo("n"));
    EXPECT_TRUE(call.Nodo("e"));

    EXPECT_EQ(call.Richiesto("s"), "x");
    EXPECT_EQ(call.Richiesto("num"), "2.5");
    // Stricter than Testo: the empty text "e" is a valid value there but counts as missing here.
    for (const char* name : {"e", "n", "o", "a", "gone"}) {
        try {
            call.Richiesto(name);
            ADD_FAILURE() << name << " did not fail";
        } catch (const std::invalid_argument& failure) {
            // The escaped bytes are the UTF-8 form of the quotation marks « and » around the name.
            EXPECT_EQ(QString::fromUtf8(failure.what()), QString::fromUtf8("missing argument \xC2\xAB") + name + QString::fromUtf8("\xC2\xBB"));
        }
    }
}

TEST(ChiamataMcpReaders, NoArgumentsMeansEverythingIsMissing)
{
    const FChiamataMcp call("t", nullptr, nullptr, std::nullopt);
    EXPECT_EQ(call.Testo("x", "d"), "d");
    EXPECT_EQ(call.Intero("x", 3), 3);
    EXPECT_TRUE(call.Booleano("x", true));
    EXPECT_THROW(call.Richiesto("x"), std::invalid_argument);
}

} // namespace
