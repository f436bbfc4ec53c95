/*
 * Turns JSON text into a tree of nodes in which the members of an object are chained backwards
 * through prev, so a level is represented by its last member. Parse checks the bracket balance,
 * then ParseRange and Walk read the characters; the end of each nested block is found by a
 * separate scan before its inside is parsed recursively. Scalars gather in accumulator_ until
 * Setval gives them a type. accumulator_, inString_, quoted_ and depth_ are shared by the whole
 * recursion and reset by Parse, so an instance can run only one parse at a time.
 */
#include "fonda/json/FJsonTool.h"

#include "fonda/log/FLog.h"
#include "fonda/tools/FTools.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

namespace FONDA {

namespace {

// Invariant decimal text: optional sign, digits with an optional point, optional exponent; also the words
// Infinity and NaN in any letter case. Numbers beyond the range become infinities, tiny ones zero.
bool ParseDecimal(const QString& text, double& result)
{
    // The text is checked by hand while being copied to plain ASCII for std::from_chars, which
    // accepts a leading minus but no plus; that is why only the minus is copied. result is written
    // only when the return value is true.
    const qsizetype n = text.size();
    qsizetype i = 0;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const QStringView rest = QStringView(text).mid(i);
    if (rest.compare(u"Infinity", Qt::CaseInsensitive) == 0) {
        result = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (rest.compare(u"NaN", Qt::CaseInsensitive) == 0) {
        result = std::numeric_limits<double>::quiet_NaN();
        return true;
    }

    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(n));
    if (negative)
        ascii.push_back('-');
    qsizetype intDigits = 0;
    qsizetype fracDigits = 0;
    // Decimal magnitude of the first non-zero digit before the exponent, to tell overflow from underflow.
    qsizetype leadingPlace = 0;
    bool nonZero = false;
    // isDigit also accepts the digits of other scripts; the limit of 128 keeps those out of the
    // ASCII copy.
    for (; i < n && text[i].isDigit() && text[i].unicode() < 128; ++i, ++intDigits)
        ascii.push_back(static_cast<char>(text[i].unicode()));
    // Counted from the back of ascii because a minus may stand in front. 1200 gives place 3, 007
    // gives place 0.
    for (qsizetype k = 0; k < intDigits; ++k)
        if (ascii[ascii.size() - static_cast<std::size_t>(intDigits - k)] != '0') {
            nonZero = true;
            leadingPlace = intDigits - k - 1;
            break;
        }
    if (i < n && text[i] == u'.') {
        ascii.push_back('.');
        ++i;
        for (; i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9'; ++i, ++fracDigits) {
            ascii.push_back(static_cast<char>(text[i].unicode()));
            if (!nonZero && text[i] != u'0') {
                nonZero = true;
                // In 0.05 the 5 is met with fracDigits at 1, so its place is -2.
                leadingPlace = -(fracDigits + 1);
            }
        }
    }
    // One digit on either side of the point is enough: 5. and .5 pass, a lone point or sign does
    // not.
    if (intDigits == 0 && fracDigits == 0)
        return false;
    long long exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ascii.push_back('e');
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            expNegative = text[i] == u'-';
            ascii.push_back(static_cast<char>(text[i].unicode()));
            ++i;
        }
        qsizetype expDigits = 0;
        for (; i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9'; ++i, ++expDigits) {
            ascii.push_back(static_cast<char>(text[i].unicode()));
            // The cap keeps an absurdly long exponent from overflowing the integer.
            exponent = std::min<long long>(exponent * 10 + (text[i].unicode() - '0'), 1000000000LL);
        }
        if (expDigits == 0)
            return false;
        if (expNegative)
            exponent = -exponent;
    }
    if (i != n)
        return false;

    double value = 0;
    const auto parsed = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (parsed.ptr != ascii.data() + ascii.size())
        return false;
    // from_chars reports too large and too small with the same error, so the place of the leading
    // digit decides: 1e400 gives 0 + 400 and becomes infinity, 0.001e-400 gives -3 - 400 and
    // becomes zero. The sign is kept in both cases.
    if (parsed.ec == std::errc::result_out_of_range) {
        const bool overflow = nonZero && leadingPlace + exponent > 0;
        value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
        if (negative)
            value = -value;
    } else if (parsed.ec != std::errc()) {
        return false;
    }
    result = value;
    return true;
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Steps over the quoted string that starts at `i` (a quote) and leaves `i` on its closing quote, or at `end`.
void SkipString(const QString& text, int& i, int end)
{
    // The character after a backslash is jumped over, so an escaped quote does not end the string.
    for (++i; i < end; ++i) {
        if (text[i] == u'\\')
            ++i;
        else if (text[i] == u'"')
            return;
    }
}

// Bracket matching shared by end_array and next_array_element: the first of `stops` met at depth zero.
void FindAtDepthZero(const QString& text, int start, int& end, bool stopAtComma)
{
    // end is both the limit and the answer. If no stop is met it keeps its value, and the caller
    // then takes the whole range.
    const int limit = std::min<int>(end, static_cast<int>(text.size()));
    int brackets = 0;
    int braces = 0;
    for (int i = std::max(start, 0); i < limit; ++i) {
        const QChar c = text[i];
        if (c == u'"') {
            SkipString(text, i, limit);
        } else if (c == u'[') {
            ++brackets;
        } else if (c == u']') {
            if (brackets == 0 && braces == 0) {
                end = i;
                return;
            }
            --brackets;
        } else if (c == u'{') {
            ++braces;
        } else if (c == u'}') {
            --braces;
        } else if (c == u',' && stopAtComma && brackets == 0 && braces == 0) {
            // In 1,[2,3],4 a search from 0 stops at index 1; one from 2 passes the comma at 4,
            // where one bracket is open, and stops at 7.
            end = i;
            return;
        }
    }
}

// Keeps the recursion count of one parser honest on every way out of ParseRange.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& depth_;
};

} // namespace

// Releases the chain of earlier members in a loop. Left to the shared pointers, each node would
// destroy its predecessor from inside its own destructor, and a long object could exhaust the
// stack. Each prev is taken over before its node is released. The loop stops at a node that
// someone else still holds, since that node needs its own predecessors.
FJsonTool::Jnode::~Jnode()
{
    JnodePtr next = std::move(prev);
    while (next && next.use_count() == 1) {
        JnodePtr after = std::move(next->prev);
        next.reset();
        next = std::move(after);
    }
}

QString FJsonTool::Jnode::getValueString() const
{
    // Type 1 is text, null and unknown words included, 2 a number, 3 a boolean; a node without a
    // scalar has type 0 and gives a null string. Numbers are formatted anew from the double, while
    // the literal as written stays in value.
    switch (type) {
    case 1:
        return value;
    case 2:
        return FTools::Double_to_string(number);
    case 3:
        return boolValue ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString();
    }
}

// Checks balance and depth, not grammar, and logs the reason for a refusal. Brackets inside
// strings do not count. Parse relies on it to bound the nesting before any recursion starts.
bool FJsonTool::is_formattato(const QString& text)
{
    int braces = 0;
    int brackets = 0;
    bool inString = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (inString) {
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                inString = false;
            continue;
        }
        if (c == u'"')
            inString = true;
        else if (c == u'{')
            ++braces;
        else if (c == u'}')
            --braces;
        else if (c == u'[')
            ++brackets;
        else if (c == u']')
            --brackets;
        else
            continue;
        // Tested at every step because totals alone are not enough: }{ adds up to zero but is
        // refused at its first character.
        if (braces < 0 || brackets < 0) {
            FLog::FineLog(QStringLiteral("JSON MALFORMATO: bilanciamento negativo"));
            return false;
        }
        if (braces + brackets > MaxDepth) {
            FLog::FineLog(QStringLiteral("JSON MALFORMATO: annidamento oltre ") + QString::number(MaxDepth));
            return false;
        }
    }
    if (inString) {
        FLog::FineLog(QStringLiteral("JSON MALFORMATO: stringa non chiusa"));
        return false;
    }
    if (braces != 0) {
        FLog::FineLog(QStringLiteral("JSON MALFORMATO: graffe=") + QString::number(braces));
        return false;
    }
    if (brackets != 0) {
        FLog::FineLog(QStringLiteral("JSON MALFORMATO: quadre=") + QString::number(brackets));
        return false;
    }
    return true;
}

// start lies just past an opening brace, hence the initial depth of 1. For {"a":{"b":1}} and start
// 1, the brace at 5 raises it to 2, the one at 11 lowers it to 1 and the one at 12 is the answer.
// Without a match end is left alone.
void FJsonTool::end_block(const QString& text, int start, int& end)
{
    const int limit = std::min<int>(end, static_cast<int>(text.size()));
    int depth = 1;
    for (int i = std::max(start, 0); i < limit; ++i) {
        const QChar c = text[i];
        if (c == u'"') {
            SkipString(text, i, limit);
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}' && --depth == 0) {
            end = i;
            return;
        }
    }
}

void FJsonTool::end_array(const QString& text, int start, int& end)
{
    FindAtDepthZero(text, start, end, false);
}

// Also stops at the closing bracket of the array itself. The last element has no comma after it,
// so end then keeps the limit the caller passed in.
void FJsonTool::next_array_element(const QString& text, int start, int& end)
{
    FindAtDepthZero(text, start, end, true);
}

FJsonTool::JnodePtr FJsonTool::Parse(const QString& text)
{
    if (text.isNull())
        return nullptr;
    try {
        if (!is_formattato(text))
            return nullptr;
        QString body = text.trimmed();
        // A document handed over as one quoted string.
        if (body.size() > 1 && body.startsWith(u'"') && body.endsWith(u'"'))
            body = body.mid(1, body.size() - 2).trimmed();
        // Positions are int, and the walk steps to one past an end; the spare value keeps that sum
        // in range.
        if (body.size() > std::numeric_limits<int>::max() - 1)
            throw std::length_error("text too long");
        // An earlier parse may have been cut short by an exception, leaving half a string behind.
        accumulator_.clear();
        inString_ = false;
        quoted_ = false;
        depth_ = 0;
        int start = 0;
        int end = static_cast<int>(body.size());
        JnodePtr root = ParseRange(body, start, end);
        if (!root)
            return nullptr;
        // For {"a":1} this is the node around the object, which has no name of its own; the member
        // a is its child.
        root->name = QStringLiteral("root");
        return root;
    } catch (const std::exception& failure) {
        FLog::Log(QStringLiteral("FJson Parse Exception of:") + text, failure);
        return nullptr;
    }
}

// A failure stays within its own range: it is logged and gives null, so the enclosing level goes
// on with an empty child or one array element fewer.
FJsonTool::JnodePtr FJsonTool::ParseRange(const QString& text, int& start, int& end)
{
    try {
        DepthGuard guard(depth_);
        // The document itself takes one level before any bracket is opened, hence the extra one.
        if (depth_ > MaxDepth + 1)
            throw std::length_error("JSON nesting deeper than " + std::to_string(MaxDepth));
        return Walk(text, start, std::min<int>(end, static_cast<int>(text.size())));
    } catch (const std::exception& failure) {
        FLog::Log(QStringLiteral("FJson ParseRange Exception"), failure);
        return nullptr;
    }
}

// Reads one level and returns its last member. In "a":1,"b":2 the colon moves a into the name, the
// comma stores 1 and starts a node whose prev is a, and the end of the range stores 2 in b. start
// receives the position where reading stopped.
FJsonTool::JnodePtr FJsonTool::Walk(const QString& text, int& start, int end)
{
    JnodePtr node = std::make_shared<Jnode>();
    int i = std::max(start, 0);
    for (; i < end; ++i) {
        const QChar c = text[i];
        if (inString_) {
            if (c == u'\\') {
                if (i == end - 1)
                    break;
                const QChar next = text[i + 1];
                switch (next.unicode()) {
                case u'b': accumulator_ += u'\b'; break;
                case u'f': accumulator_ += u'\f'; break;
                case u'n': accumulator_ += u'\n'; break;
                case u'r': accumulator_ += u'\r'; break;
                case u't': accumulator_ += u'\t'; break;
                case u'u':
                    // Four hex digits make one UTF-16 unit: 00E9 gives 14 * 16 + 9 = 233. A
                    // surrogate pair written as two escapes joins up because its halves are
                    // appended in turn. If a digit is not hex, the escape adds nothing.
                    if (i + 5 < end) {
                        int code = 0;
                        bool hex = true;
                        for (int k = i + 2; k <= i + 5 && hex; ++k) {
                            const int digit = HexDigit(text[k]);
                            hex = digit >= 0;
                            code = code * 16 + digit;
                        }
                        if (hex)
                            accumulator_ += QChar(static_cast<char16_t>(code));
                        // Together with the loop's own step this passes all six characters; the
                        // continue below avoids the extra step meant for two-character escapes.
                        i += 5;
                    } else {
                        ++i; // only the backslash and the u; what follows is ordinary content
                    }
                    continue;
                default: accumulator_ += next; break; // ", / and \ stand for themselves, like any other
                }
                ++i;
            } else if (c == u'"') {
                // The text stays in accumulator_ and quoted_ stays set, for the colon or Setval to
                // pick up.
                inString_ = false;
            } else {
                accumulator_ += c;
            }
            continue;
        }

        switch (c.unicode()) {
        case u'"':
            accumulator_.clear();
            inString_ = true;
            quoted_ = true;
            break;
        case u'{': {
            // In {"a":1} the block ends at 6, so the inner range is 1 to 5 and never sees its
            // closing brace. i then moves onto that brace and the loop steps over it.
            int blockEnd = end;
            end_block(text, i + 1, blockEnd);
            int inner = i + 1;
            node->child = ParseRange(text, inner, blockEnd);
            i = blockEnd;
            break;
        }
        case u':':
            node->name = quoted_ ? accumulator_ : accumulator_.trimmed();
            accumulator_.clear();
            // Without this reset the quotes of the name would count for the value, and the 1 in
            // "a":1 would be stored as text.
            quoted_ = false;
            break;
        case u'[': {
            // Created before any element is read, so [] leaves an empty array rather than none.
            node->array.emplace();
            int arrayEnd = end;
            end_array(text, i + 1, arrayEnd);
            int position = i + 1;
            while (position < arrayEnd) {
                // In [1,[2,3]] the array ends at 8; the first element ends at the comma at 2, and
                // the second runs from 3 up to 8 because its inner comma is passed over. Elements
                // keep their reading order, unlike members, which are chained backwards.
                int elementEnd = arrayEnd;
                next_array_element(text, position, elementEnd);
                // White space alone ("[ ]", "[1, ]") is no element.
                bool blank = true;
                for (int k = position; k < elementEnd && blank; ++k)
                    blank = text[k].isSpace();
                if (!blank) {
                    int elementStart = position;
                    JnodePtr element = ParseRange(text, elementStart, elementEnd);
                    if (element) {
                        element->inArray = true;
                        node->array->push_back(std::move(element));
                    }
                }
                position = elementEnd + 1;
            }
            i = arrayEnd;
            break;
        }
        case u']':
            start = i + 1;
            if (node->type == 0)
                Setval(*node);
            return node;
        case u',': {
            // Setval must run before the new node takes over, as it empties accumulator_ for the
            // next member.
            if (node->type == 0)
                Setval(*node);
            JnodePtr next = std::make_shared<Jnode>();
            next->prev = std::move(node);
            node = std::move(next);
            quoted_ = false;
            break;
        }
        case u'}':
            start = i + 1;
            if (node->type == 0)
                Setval(*node);
            return node;
        default:
            if (!c.isSpace())
                accumulator_ += c;
            break;
        }
    }
    // A block without a closing bracket moves i to end and the loop then adds one, so the position
    // is brought back.
    start = std::min(i, end);
    // The last member has no comma after it, so its value is stored here.
    if (node->type == 0)
        Setval(*node);
    return node;
}

void FJsonTool::Setval(Jnode& node)
{
    const QString text = accumulator_;
    accumulator_.clear();
    // Quotes are tested before the content, so "12" and "true" in quotes stay text, while a bare
    // 12 becomes a number and a bare true a boolean.
    if (quoted_) {
        node.type = 1;
        node.value = text;
    } else {
        const QString literal = text.trimmed();
        double number = 0;
        if (literal.isEmpty()) {
            // nothing was given: the node keeps type 0
        } else if (literal == u"true" || literal == u"false") {
            node.type = 3;
            node.boolValue = literal == u"true";
            node.value = literal;
        } else if (literal == u"null") {
            // Null is typed as text with an empty value; only isNull tells it from an empty
            // string.
            node.type = 1;
            node.value.clear();
            node.isNull = true;
        } else if (ParseDecimal(literal, number)) {
            node.type = 2;
            node.number = number;
            node.value = literal;
        } else {
            // A bare word that is none of these is kept as text instead of failing the parse.
            node.type = 1;
            node.value = literal;
        }
    }
    quoted_ = false;
}

} // namespace FONDA
