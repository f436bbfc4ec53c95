/*
 * Collects the content items of a tool's answer and writes them out as the JSON result object.
 * Items are turned into JSON text as soon as they are added, so Json merely joins them and appends
 * the error flag.
 */
#include "fonda/mcp/FRisultatoMcp.h"

#include "fonda/json/FJsonBuilder.h"

namespace FONDA {

FRisultatoMcp FRisultatoMcp::DiErrore(const QString& text)
{
    FRisultatoMcp result;
    result.AggiungiTesto(text);
    result.errore_ = true;
    return result;
}

FRisultatoMcp& FRisultatoMcp::AggiungiTesto(const QString& text)
{
    FJsonBuilder item;
    item.Append(u"{");
    item.addStringObject(QStringLiteral("type"), QStringLiteral("text"));
    item.addStringObject(QStringLiteral("text"), text);
    item.removeComma();
    item.Append(u"}");
    contenuti_.append(item.ToString());
    // Returning the object itself lets calls be chained, for instance a text followed by an image.
    return *this;
}

FRisultatoMcp& FRisultatoMcp::AggiungiImmagine(const QByteArray& bytes, const QString& mimeType)
{
    FJsonBuilder item;
    item.Append(u"{");
    item.addStringObject(QStringLiteral("type"), QStringLiteral("image"));
    item.addStringObject(QStringLiteral("data"), QString::fromLatin1(bytes.toBase64()));
    item.addStringObject(QStringLiteral("mimeType"), mimeType);
    item.removeComma();
    item.Append(u"}");
    contenuti_.append(item.ToString());
    return *this;
}

QString FRisultatoMcp::Json() const
{
    FJsonBuilder json;
    json.Append(u"{");
    json.addStartArray(QStringLiteral("content"));
    for (const QString& item : contenuti_) {
        // The item is already JSON, so it goes in raw; adding it as a string would quote it a
        // second time.
        json.Append(item);
        json.Append(u",");
    }
    json.addEndArray();
    json.addBoolObject(QStringLiteral("isError"), errore_);
    json.removeComma();
    json.Append(u"}");
    return json.ToString();
}

} // namespace FONDA
