/*
 * Feeds texts to a JSON reader and checks the node tree, the refusals and the log lines that come
 * back. Most tests go through Parse and then pick a member with Member, which follows the child
 * link and then the prev links. The last groups call the range parser and the bracket finders
 * directly, with start and end indexes into a text. Refusals are read through LogCapture, which
 * switches on the shared log, so it has to exist before the parse whose line is wanted.
 */
#include "fonda/json/FJsonTool.h"
#include "fonda/log/FLog.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

using FONDA::FJsonTool;
using FONDA::FLog;
using Node = FJsonTool::JnodePtr;

namespace {

// The parser dies when this returns, so the tree has to stand without it. A refused text shows up
// as a null node.
Node Parse(const QString& text)
{
    FJsonTool parser;
    return parser.Parse(text);
}

// The member of an object by name, walking the chain from the last member like every reader does.
const FJsonTool::Jnode* Member(const Node& node, const QString& name)
{
    // A null node, or one without a child, starts the walk at null and ends in nullptr, so callers
    // assert on the result without checking the parent first. With duplicate names the one written
    // last is met first.
    for (const FJsonTool::Jnode* m = node ? node->child.get() : nullptr; m; m = m->prev.get())
        if (m->name == name)
            return m;
    return nullptr;
}

// Both sides get the same count, so the result stays balanced: depth 2 with "[", "]" and "1" gives
// "[[1]]". The inner text may itself be nested.
QString Nested(int depth, const QString& open, const QString& close, const QString& inner)
{
    return open.repeated(depth) + inner + close.repeated(depth);
}

// What the base library log produces while a test runs (fine detail included).
class LogCapture {
public:
    LogCapture()
    {
        // Starting a log that already runs produces a notice, and each capture calls Start again,
        // so the writer is silenced first.
        FLog::SetDiagnosticWriter([](const QString&) {});
        FLog::Start();
        FLog::LogOn = true;
        FLog::FineLogOn = true;
        // The handler keeps a pointer to this object and can run while the test reads the texts,
        // hence the mutex and the unsubscribing in the destructor.
        id_ = FLog::SubscribeRequest([this](const QString& text) {
            std::lock_guard guard(lock_);
            texts_.append(text);
        });
    }
    ~LogCapture()
    {
        // Waiting lines are delivered while the members they are appended to still exist; only
        // then is the handler removed.
        FLog::Flush(10000);
        FLog::UnsubscribeRequest(id_);
        FLog::LogOn = false;
        FLog::FineLogOn = false;
    }
    QString All()
    {
        // Flush must come before the lock. The handler takes the same mutex to append, so flushing
        // while holding it would block the delivery being waited for.
        FLog::Flush(10000);
        std::lock_guard guard(lock_);
        return texts_.join(u'\n');
    }

private:
    std::mutex lock_;
    QStringList texts_;
    int id_ = 0;
};

struct ScalarCase {
    const char* json; // the member's value as written in {"a":...}
    // In the table below 1 goes with text, 2 with numbers and 3 with booleans; null is text with
    // isNull set.
    int type;
    QString value;
    // Compared only when type is 2; the other rows just carry 0.
    double number;
    bool isNull;
};

TEST(FJsonToolScalar, MemberValuesAreReadAsTheRulesSay)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Quotes decide before content does: 2.5e1 is the number 25, while "2.5e1" in quotes stays
    // text. Unquoted words that don't form a number, such as 1e or 0x10, fall back to text.
    // Numbers beyond the range of double keep type 2 and become infinity, or 0 when too small.
    const ScalarCase cases[] = {
        {"1", 2, "1", 1, false},
        {"2.5e1", 2, "2.5e1", 25, false},
        {"\"2.5e1\"", 1, "2.5e1", 0, false},
        {" -0.5 ", 2, "-0.5", -0.5, false},
        {"+3", 2, "+3", 3, false},
        {"1.", 2, "1.", 1, false},
        {".5", 2, ".5", 0.5, false},
        {"1e", 1, "1e", 0, false},
        {"0x10", 1, "0x10", 0, false},
        {"1e400", 2, "1e400", inf, false},
        {"-1e400", 2, "-1e400", -inf, false},
        {"1e-400", 2, "1e-400", 0, false},
        {"123456789012345678901234567890", 2, "123456789012345678901234567890", 1.2345678901234568e29, false},
        {"Infinity", 2, "Infinity", inf, false},
        {"-infinity", 2, "-infinity", -inf, false},
        {"null", 1, "", 0, true},
        {"maybe", 1, "maybe", 0, false},
        {"True", 1, "True", 0, false},
        {"true", 3, "true", 0, false},
        {"false", 3, "false", 0, false},
        {"\"  padded  \"", 1, "  padded  ", 0, false},
        {"\"\"", 1, "", 0, false},
        {"\"x\\u0041y\"", 1, "xAy", 0, false},
        {"\"x\\u00G1y\"", 1, "xy", 0, false},  // not hexadecimal: all six characters dropped
        {"\"\\u41\"", 1, "41", 0, false},      // fewer than four left before the closing brace
        {"\"\\ud83d\\ude00!\"", 1, QString::fromUtf8("\xF0\x9F\x98\x80!"), 0, false},
        {"\"\\ud83d\"", 1, QString(QChar(0xD83D)), 0, false},
        {"\"q\\\"\\\\\\/\\b\\f\\n\\r\\t\\x\"", 1, "q\"\\/\b\f\n\r\tx", 0, false},
        {"\"caff\xC3\xA8/\"", 1, QString::fromUtf8("caff\xC3\xA8/"), 0, false},
        {"\"a,b:c{d}[e]\"", 1, "a,b:c{d}[e]", 0, false},
        {"\"bad \xFF byte\"", 1, QString::fromUtf8("bad \xEF\xBF\xBD byte"), 0, false},
    };
    for (const ScalarCase& c : cases) {
        SCOPED_TRACE(c.json);
        // The conversion to QString happens before parsing, so the lone 0xFF byte reaches the
        // parser already replaced by U+FFFD.
        const Node root = Parse(QString::fromUtf8("{\"a\":") + QString::fromUtf8(c.json) + "}");
        ASSERT_TRUE(root);
        EXPECT_EQ(root->name, "root");
        const FJsonTool::Jnode* a = Member(root, "a");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->type, c.type);
        EXPECT_EQ(a->value, c.value);
        EXPECT_EQ(a->isNull, c.isNull);
        if (c.type == 2) {
            EXPECT_EQ(a->number, c.number);
        }
        if (c.type == 3) {
            EXPECT_EQ(a->boolValue, c.value == "true");
        }
    }
}

TEST(FJsonToolScalar, NaNIsANumber)
{
    // NaN compares unequal even to itself, so it can't be a row of the table above and needs
    // isnan.
    const Node root = Parse("{\"a\":nan}");
    const FJsonTool::Jnode* a = Member(root, "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->type, 2);
    EXPECT_TRUE(std::isnan(a->number));
    EXPECT_EQ(a->getValueString(), "NaN");
}

TEST(FJsonToolScalar, ValueStringFollowsTheType)
{
    // Numbers are written anew from the parsed value, not copied from the source: 25.0 comes back
    // as 25 and 1e20 as 1E+20. An object has no text of its own and gives an empty string.
    const Node root = Parse("{\"n\":25.0,\"d\":0.1,\"e\":1e20,\"i\":-1e999,\"b\":false,\"s\":\"t\",\"o\":{}}");
    ASSERT_TRUE(root);
    EXPECT_EQ(Member(root, "n")->getValueString(), "25");
    EXPECT_EQ(Member(root, "d")->getValueString(), "0.1");
    EXPECT_EQ(Member(root, "e")->getValueString(), "1E+20");
    EXPECT_EQ(Member(root, "i")->getValueString(), "Inf");
    EXPECT_EQ(Member(root, "b")->getValueString(), "false");
    EXPECT_EQ(Member(root, "s")->getValueString(), "t");
    EXPECT_EQ(Member(root, "o")->getValueString(), "");
}

TEST(FJsonToolTree, LaterDuplicateIsFoundAndChainRunsBackwards)
{
    // The earlier duplicate is kept, not replaced. From child the chain reads a=2, b, a=1 and then
    // null.
    const Node root = Parse("{\"a\":1,\"b\":\"x\",\"a\":2}");
    ASSERT_TRUE(root);
    EXPECT_EQ(Member(root, "a")->number, 2);
    ASSERT_TRUE(root->child);
    EXPECT_EQ(root->child->name, "a");
    ASSERT_TRUE(root->child->prev);
    EXPECT_EQ(root->child->prev->name, "b");
    ASSERT_TRUE(root->child->prev->prev);
    EXPECT_EQ(root->child->prev->prev->number, 1);
    EXPECT_FALSE(root->child->prev->prev->prev);
}

TEST(FJsonToolTree, EmptyObjectHoldsOneEmptyNode)
{
    // Even an object without members has a child, a single nameless node of type 0, so code that
    // walks members must expect an empty name.
    const Node root = Parse("{\"o\":{},\"p\":{ }}");
    for (const char* name : {"o", "p"}) {
        const FJsonTool::Jnode* o = Member(root, name);
        ASSERT_TRUE(o) << name;
        EXPECT_EQ(o->type, 0);
        ASSERT_TRUE(o->child);
        EXPECT_EQ(o->child->name, "");
        EXPECT_EQ(o->child->type, 0);
        EXPECT_FALSE(o->child->prev);
    }
}

TEST(FJsonToolTree, NamesAreTrimmedUnlessQuoted)
{
    const Node root = Parse("{ plain : 1 , \" spaced \" : 2 }");
    ASSERT_TRUE(Member(root, "plain"));
    EXPECT_EQ(Member(root, "plain")->number, 1);
    ASSERT_TRUE(Member(root, " spaced "));
    EXPECT_EQ(Member(root, " spaced ")->number, 2);
}

TEST(FJsonToolTree, ArraysKeepOrderAndMarkElements)
{
    const Node root = Parse("{\"l\":[1, \"s\" ,{\"k\":true}, [2,[3]] ],\"z\":0}");
    const FJsonTool::Jnode* l = Member(root, "l");
    ASSERT_TRUE(l && l->array);
    // Elements sit in a container in source order and are reached by index, unlike object members,
    // which are chained from the last one back.
    ASSERT_EQ(l->array->size(), 4u);
    const auto& e = *l->array;
    for (const Node& element : e)
        EXPECT_TRUE(element->inArray);
    EXPECT_EQ(e[0]->type, 2);
    EXPECT_EQ(e[1]->type, 1);
    EXPECT_EQ(e[1]->value, "s");
    EXPECT_EQ(e[2]->type, 0);
    ASSERT_TRUE(Member(e[2], "k"));
    EXPECT_TRUE(Member(e[2], "k")->boolValue);
    ASSERT_TRUE(e[3]->array);
    ASSERT_EQ(e[3]->array->size(), 2u);
    ASSERT_TRUE((*e[3]->array)[1]->array);
    // e[3] is [2,[3]], its element 1 is [3], and element 0 of that is the 3.
    EXPECT_EQ((*(*e[3]->array)[1]->array)[0]->number, 3);
    EXPECT_EQ(Member(root, "z")->number, 0); // reading goes on after the array
}

TEST(FJsonToolTree, BlankArraySlotsAreNoElements)
{
    const struct {
        const char* json;
        // A slot with nothing but blanks adds no element, while an empty string or an empty object
        // does: "[1, ]" has one element and so has "[\"\"]".
        size_t count;
    } cases[] = {{"[]", 0}, {"[ ]", 0}, {"[1, ]", 1}, {"[,1]", 1}, {"[\"\"]", 1}, {"[{}]", 1}};
    for (const auto& c : cases) {
        const Node root = Parse(c.json);
        ASSERT_TRUE(root && root->array) << c.json;
        EXPECT_EQ(root->array->size(), c.count) << c.json;
    }
}

TEST(FJsonToolTree, QuotedDocumentIsUnwrapped)
{
    // The inner quotes are not escaped, so this only works if the outer pair and the blanks around
    // it are taken off before the braces are read.
    const Node root = Parse("  \"{\"a\":7}\"  ");
    ASSERT_TRUE(root);
    ASSERT_TRUE(Member(root, "a"));
    EXPECT_EQ(Member(root, "a")->number, 7);
}

TEST(FJsonToolTree, MalformedButBalancedInputStillGivesATree)
{
    // A missing value leaves type 0; a stray quote restarts the accumulator; trailing words become text.
    const Node root = Parse("{\"a\":,\"b\":x\"y\",\"c\":1 2} tail");
    ASSERT_TRUE(root);
    EXPECT_EQ(Member(root, "a")->type, 0);
    EXPECT_EQ(Member(root, "b")->value, "y");
    // The blank between the digits is dropped, so "1 2" is collected as 12 and passes as a number.
    EXPECT_EQ(Member(root, "c")->value, "12");
    EXPECT_EQ(Member(root, "c")->number, 12);
    EXPECT_EQ(root->value, "tail");
}

TEST(FJsonToolBalance, MalformedTextsFailWithTheirLogLine)
{
    LogCapture log;
    // The running balance counts, not just the total: "}{" sums to zero but goes negative at its
    // first character. Depth is shared by both bracket kinds, so 40 arrays around 25 objects make
    // 65 levels, one more than the 64 allowed.
    const struct {
        QString json;
        const char* line;
    } cases[] = {
        {"{\"a\":1", "JSON MALFORMATO: graffe=1"},
        {"{{\"a\":1}", "JSON MALFORMATO: graffe=1"},
        {"}{", "JSON MALFORMATO: bilanciamento negativo"},
        {"{\"a\":1}}", "JSON MALFORMATO: bilanciamento negativo"},
        {"[1]]", "JSON MALFORMATO: bilanciamento negativo"},
        {"{\"a\":\"x}", "JSON MALFORMATO: stringa non chiusa"},
        {"{\"a\":\"x\\\"}", "JSON MALFORMATO: stringa non chiusa"},
        {"[1,2", "JSON MALFORMATO: quadre=1"},
        {"{\"a\":[1}", "JSON MALFORMATO: quadre=1"},
        {Nested(65, "[", "]", "1"), "JSON MALFORMATO: annidamento oltre 64"},
        {Nested(40, "[", "]", Nested(25, "{\"a\":", "}", "1")), "JSON MALFORMATO: annidamento oltre 64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.left(80).toStdString());
        EXPECT_FALSE(FJsonTool::is_formattato(c.json));
        EXPECT_FALSE(Parse(c.json));
        EXPECT_TRUE(log.All().contains(QString::fromUtf8(c.line)));
    }
    EXPECT_FALSE(Parse(QString()));
    // Brackets inside a string are not counted, and the escaped quote does not end the string, so
    // this text is balanced.
    EXPECT_TRUE(FJsonTool::is_formattato("{\"a\":\"}]\\\"{[\"}"));
}

TEST(FJsonToolDepth, SixtyFourLevelsAreRead)
{
    // 64 is the deepest nesting accepted; the balance test above refuses 65.
    const Node arrays = Parse(Nested(64, "[", "]", "5"));
    ASSERT_TRUE(arrays);
    const FJsonTool::Jnode* at = arrays.get();
    for (int level = 0; level < 64; ++level) {
        ASSERT_TRUE(at->array && at->array->size() == 1u) << level;
        at = (*at->array)[0].get();
    }
    EXPECT_EQ(at->number, 5);

    const Node objects = Parse(Nested(64, "{\"a\":", "}", "6"));
    ASSERT_TRUE(objects);
    const FJsonTool::Jnode* member = objects.get();
    // The root is the outermost object, so each step enters one member named "a", and the 64th
    // holds the number instead of another object.
    for (int level = 0; level < 64; ++level) {
        member = member->child.get();
        ASSERT_TRUE(member && member->name == "a") << level;
    }
    EXPECT_EQ(member->number, 6);
}

TEST(FJsonToolDepth, HostileNestingNeverExhaustsTheStack)
{
    const QString deep = Nested(200000, "[", "]", "1");
    EXPECT_FALSE(Parse(deep));
    // Straight into the range parser, past the balance check: the depth guard drops what lies too deep.
    LogCapture log;
    FJsonTool parser;
    int start = 0;
    int end = static_cast<int>(deep.size());
    // The same text that Parse refuses with null gives a root here, and the cut shows only in the
    // log.
    const Node root = parser.ParseRange(deep, start, end);
    ASSERT_TRUE(root);
    EXPECT_TRUE(log.All().contains("FJson ParseRange Exception"));
}

TEST(FJsonToolDepth, LongMemberChainIsReleasedWithoutRecursion)
{
    // Each member links to the one before it, so this builds a single chain of 200001 nodes. The
    // last member is added apart because it takes no comma after it.
    QString text = "{";
    for (int i = 0; i < 200000; ++i)
        text += "\"m\":1,";
    text += "\"last\":2}";
    Node root = Parse(text);
    ASSERT_TRUE(root);
    EXPECT_EQ(Member(root, "last")->number, 2);
    root.reset(); // would overflow the stack with a recursive release
    SUCCEED();
}

TEST(FJsonToolRange, BracketMatchingSkipsStrings)
{
    const QString text = "{\"a\":\"}\",\"b\":[\"]\",{\"c\":\",\"}],\"d\":1}";
    int end = static_cast<int>(text.size());
    // The search starts just after the opening brace, so that brace already counts as open. The
    // end index goes in as the limit and comes back as the position of the matching brace.
    FJsonTool::end_block(text, 1, end);
    EXPECT_EQ(end, text.size() - 1);

    const int open = static_cast<int>(text.indexOf('['));
    int arrayEnd = static_cast<int>(text.size());
    FJsonTool::end_array(text, open + 1, arrayEnd);
    EXPECT_EQ(text[arrayEnd], u']');
    EXPECT_EQ(text.mid(open, arrayEnd - open + 1), "[\"]\",{\"c\":\",\"}]");

    int elementEnd = arrayEnd;
    // Here the limit comes back at the comma after the first element; the bracket inside its
    // quotes must not stop the search.
    FJsonTool::next_array_element(text, open + 1, elementEnd);
    EXPECT_EQ(text.mid(open + 1, elementEnd - open - 1), "\"]\"");

    int missing = 5;
    FJsonTool::end_block("{{{{{{", 1, missing);
    EXPECT_EQ(missing, 5); // nothing found: end stays
}

TEST(FJsonToolRange, ParsesOnlyTheGivenSlice)
{
    // The slice runs from 2 up to but not including 9, exactly the seven characters of the object.
    // Had the parser read on, the trailing letters would have ended up in the node's value, as
    // "tail" does above.
    const QString text = "xx{\"a\":1}yy";
    FJsonTool parser;
    int start = 2;
    int end = 9;
    const Node node = parser.ParseRange(text, start, end);
    ASSERT_TRUE(node);
    ASSERT_TRUE(Member(node, "a"));
    EXPECT_EQ(node->value, "");
}

} // namespace
