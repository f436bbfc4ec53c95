#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

namespace FONDA {

// The assistant side's own JSON reader: a tolerant scanner over character positions, not a validating parser.
// It accepts what a well-behaved client sends and makes a best effort with the rest; the deviations from
// standard JSON are part of how tool arguments are read. One instance per message, never shared between threads.
class FJsonTool {
public:
    struct Jnode;
    using JnodePtr = std::shared_ptr<Jnode>;

    // One member, element or root. The members of an object form a chain from the last to the first: `child`
    // is the last member, each member's `prev` the one written before it.
    struct Jnode {
        QString name;                                // member name; empty for array elements; "root" on top
        QString value;                               // decoded string, trimmed literal; empty for null/object/array
        std::optional<std::vector<JnodePtr>> array;  // elements of an array value, in document order
        JnodePtr prev;                               // the member written before this one in the same object
        JnodePtr child;                              // the last member of an object value
        double number = 0;                           // numeric value when type is 2
        qint32 type = 0;                             // 0 none (object, array or empty), 1 text, 2 number, 3 boolean
        bool boolValue = false;                      // value when type is 3
        bool isNull = false;                         // the literal null was given (type 1, empty value)
        bool inArray = false;                        // the node is an element of an array

        Jnode() = default;
        Jnode(const Jnode&) = delete;
        Jnode& operator=(const Jnode&) = delete;
        // Unlinks the `prev` chain one node at a time: an object with a million members must not recurse.
        ~Jnode();

        QString getValueString() const;
    };

    // Deepest nesting of objects and arrays that is read; a deeper text fails the balance check, so that a
    // hostile line cannot exhaust the stack of the thread that reads it.
    static constexpr int MaxDepth = 64;

    // The whole text, named "root"; nothing when the text is absent, fails the balance check or cannot be read.
    JnodePtr Parse(const QString& text);

    // The characters from `start` up to (not including) `end`. On return `start` is the position where the
    // walk stopped; `end` is left as given.
    JnodePtr ParseRange(const QString& text, int& start, int& end);

    // The balance check run before parsing (quotes, braces, brackets and the nesting limit).
    static bool is_formattato(const QString& text);

    // Bracket matching; each lowers `end` to the position it finds and leaves it when there is none.
    static void end_block(const QString& text, int start, int& end);
    static void end_array(const QString& text, int start, int& end);
    static void next_array_element(const QString& text, int start, int& end);

private:
    JnodePtr Walk(const QString& text, int& start, int end);
    void Setval(Jnode& node);

    QString accumulator_;
    bool inString_ = false;
    bool quoted_ = false;
    int depth_ = 0;
};

} // namespace FONDA
