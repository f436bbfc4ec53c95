/*
 * Writes JSON by appending to one buffer. Each item brings its own trailing comma, so no writer
 * needs to know whether it comes first or last; the closing calls take back the one comma too
 * many. Names and string values are escaped on the way in, while raw text is copied unchecked.
 */
#include "fonda/json/FJsonBuilder.h"

namespace FONDA {

namespace {

const char HexDigits[] = "0123456789ABCDEF";

} // namespace

FJsonBuilder& FJsonBuilder::addStartObjectName(const QString& name)
{
    AppendQuoted(buffer_, name);
    buffer_ += u":{";
    return *this;
}

FJsonBuilder& FJsonBuilder::addEndObject()
{
    // After "o":{"a":1, the comma goes and the brace follows, giving "o":{"a":1}, with a new comma
    // for the next item. An empty "o":{ has no comma to lose and becomes "o":{}, instead.
    removeComma(buffer_);
    buffer_ += u"},";
    return *this;
}

FJsonBuilder& FJsonBuilder::addStringObject(const QString& name, const QString& value)
{
    AppendQuoted(buffer_, name);
    buffer_ += u':';
    AppendQuoted(buffer_, value);
    buffer_ += u',';
    return *this;
}

FJsonBuilder& FJsonBuilder::addRawObject(const QString& name, const QString& raw)
{
    // Only the name is escaped: raw has to be one complete JSON value already, or the whole text
    // becomes invalid.
    AppendQuoted(buffer_, name);
    buffer_ += u':';
    buffer_ += raw;
    buffer_ += u',';
    return *this;
}

FJsonBuilder& FJsonBuilder::addIntObject(const QString& name, qint32 n)
{
    AppendQuoted(buffer_, name);
    buffer_ += u':';
    buffer_ += QString::number(n); // plain decimal whatever the user's locale
    buffer_ += u',';
    return *this;
}

FJsonBuilder& FJsonBuilder::addBoolObject(const QString& name, bool b)
{
    AppendQuoted(buffer_, name);
    buffer_ += b ? u":true," : u":false,";
    return *this;
}

FJsonBuilder& FJsonBuilder::addStartArray(const QString& name)
{
    AppendQuoted(buffer_, name);
    buffer_ += u":[";
    return *this;
}

FJsonBuilder& FJsonBuilder::addEndArray()
{
    removeComma(buffer_);
    buffer_ += u"],";
    return *this;
}

FJsonBuilder& FJsonBuilder::Append(QStringView raw)
{
    buffer_ += raw;
    return *this;
}

FJsonBuilder& FJsonBuilder::removeComma()
{
    removeComma(buffer_);
    return *this;
}

QString FJsonBuilder::EscapeJsonString(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("");
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\b': out += u"\\b"; break;
        case u'\t': out += u"\\t"; break;
        case u'\n': out += u"\\n"; break;
        case u'\f': out += u"\\f"; break;
        case u'\r': out += u"\\r"; break;
        case u'"': out += u"\\\""; break;
        case u'\\': out += u"\\\\"; break;
        default:
            if (c.unicode() < 32) {
                out += u"\\u00";
                out += QChar(HexDigits[(c.unicode() >> 4) & 0xF]);
                out += QChar(HexDigits[c.unicode() & 0xF]);
            } else {
                out += c;
            }
            break;
        }
    }
    return out;
}

void FJsonBuilder::AppendQuoted(QString& buffer, const QString& text)
{
    buffer += u'"';
    buffer += EscapeJsonString(text);
    buffer += u'"';
}

void FJsonBuilder::removeComma(QString& buffer)
{
    // The line break is stepped over, not deleted: 1, followed by CR LF keeps its CR LF and loses
    // just the comma. After any other character, a space for instance, the comma is not found and
    // the buffer stays as it is.
    qsizetype at = buffer.size();
    if (at > 0 && buffer[at - 1] == u'\n')
        --at;
    if (at > 0 && buffer[at - 1] == u'\r')
        --at;
    if (at > 0 && buffer[at - 1] == u',')
        buffer.remove(at - 1, 1);
}

} // namespace FONDA
