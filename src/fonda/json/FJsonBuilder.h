#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace FONDA {

// JSON writer over one growable text buffer. Every item writer appends one item followed by a comma; the
// closing calls first remove one trailing comma. The outermost braces are the caller's: append "{", the
// items, call removeComma, append "}".
class FJsonBuilder {
public:
    FJsonBuilder& addStartObjectName(const QString& name);               // "name":{
    FJsonBuilder& addEndObject();                                        // },
    FJsonBuilder& addStringObject(const QString& name, const QString& value);
    FJsonBuilder& addRawObject(const QString& name, const QString& raw); // raw JSON text as given
    FJsonBuilder& addIntObject(const QString& name, qint32 n);
    FJsonBuilder& addBoolObject(const QString& name, bool b);
    FJsonBuilder& addStartArray(const QString& name);                    // "name":[
    FJsonBuilder& addEndArray();                                         // ],

    // Raw text for what the item writers do not cover: the outer braces, unnamed array elements.
    FJsonBuilder& Append(QStringView raw);
    FJsonBuilder& removeComma();
    QString ToString() const { return buffer_; }
    QString& Buffer() { return buffer_; }

    // Control characters escaped, everything else ("/" and non-ASCII included) copied unchanged.
    static QString EscapeJsonString(const QString& text);
    // A quote, the escaped text, a quote.
    static void AppendQuoted(QString& buffer, const QString& text);
    // Deletes one trailing comma, looking past one final line feed and then one carriage return.
    static void removeComma(QString& buffer);

private:
    QString buffer_;
};

} // namespace FONDA
