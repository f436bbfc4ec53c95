#include "fonda/mcp/FJsonRpc.h"

#include "fonda/json/FJsonBuilder.h"
#include "fonda/tools/FTools.h"

#include <QStringList>

#include <cmath>
#include <exception>
#include <limits>
#include <utility>

namespace FONDA {

namespace {

// Shortest round-trip text with the exponent form outside 1e-4 .. 1e15. The base library's number rule names
// the two largest magnitudes, which would not be JSON here.
QString NumberText(double value)
{
    if (value == std::numeric_limits<double>::max())
        return QStringLiteral("1.7976931348623157E+308");
    if (value == std::numeric_limits<double>::lowest())
        return QStringLiteral("-1.7976931348623157E+308");
    return FTools::Double_to_string(value);
}

QString Quoted(const QString& text)
{
    QString out;
    FJsonBuilder::AppendQuoted(out, text);
    return out;
}

} // namespace

FJsonRpc::Risposta FJsonRpc::Risposta::Errore(qint32 code, const QString& message)
{
    Risposta reply;
    reply.code = code;
    reply.message = message;
    return reply;
}

FJsonRpc::Risposta FJsonRpc::Risposta::Risultato(const QString& resultJson)
{
    Risposta reply;
    reply.result = resultJson;
    return reply;
}

FJsonRpc::FJsonRpc(Gestore gestore) : gestore_(std::move(gestore)) {}

std::optional<QString> FJsonRpc::Elabora(const QString& line)
{
    return Esegui(Analizza(line));
}

FJsonRpc::Analisi FJsonRpc::Analizza(const QString& line)
{
    QString text = line.trimmed();
    qsizetype bom = 0;
    while (bom < text.size() && text[bom] == QChar(0xFEFF))
        ++bom;
    text.remove(0, bom);

    Analisi analisi;
    analisi.batch = text.startsWith(u'[');
    if (analisi.batch || text.startsWith(u'{')) {
        FJsonTool parser;
        analisi.radice = parser.Parse(text);
    }
    if (!analisi.radice)
        analisi.errore = Errore(QStringLiteral("null"), -32700, QStringLiteral("parse error"));
    else if (analisi.batch && (!analisi.radice->array || analisi.radice->array->empty()))
        analisi.errore = Errore(QStringLiteral("null"), -32600, QStringLiteral("empty batch"));
    return analisi;
}

std::optional<QString> FJsonRpc::Esegui(const Analisi& analisi)
{
    if (analisi.errore)
        return analisi.errore;
    if (!analisi.batch)
        return Una(analisi.radice);
    QStringList replies;
    for (const FJsonTool::JnodePtr& element : *analisi.radice->array)
        if (std::optional<QString> reply = Una(element))
            replies.append(*reply);
    if (replies.isEmpty())
        return std::nullopt;
    return u'[' + replies.join(u',') + u']';
}

FJsonTool::JnodePtr FJsonRpc::Membro(const FJsonTool::JnodePtr& node, const QString& name)
{
    // Walking the chain from the last member to the first leaves the first occurrence in the text.
    FJsonTool::JnodePtr found;
    for (FJsonTool::Jnode* member = node ? node->child.get() : nullptr; member; member = member->prev.get())
        if (member->name == name)
            found = FJsonTool::JnodePtr(node, member);
    return found;
}

// Validation comes before the notification rule: a malformed request is answered even without an
// id, with null in its place. A batch element that has no members fails the same check and does
// not stop its neighbours.
std::optional<QString> FJsonRpc::Una(const FJsonTool::JnodePtr& node)
{
    // Walking the chain from the last member to the first leaves the first occurrence in the text.
    FJsonTool::JnodePtr jsonrpc, method, id, params;
    for (FJsonTool::Jnode* member = node ? node->child.get() : nullptr; member; member = member->prev.get()) {
        // The pointer made from node and member shares ownership with the parent, so a member kept
        // by the handler keeps the tree alive.
        if (member->name == u"jsonrpc")
            jsonrpc = FJsonTool::JnodePtr(node, member);
        else if (member->name == u"method")
            method = FJsonTool::JnodePtr(node, member);
        else if (member->name == u"id")
            id = FJsonTool::JnodePtr(node, member);
        else if (member->name == u"params")
            params = FJsonTool::JnodePtr(node, member);
    }
    const QString idText = id ? IdJson(id) : QStringLiteral("null");
    // The member's own text counts, so the bare number 2.0 passes and 2 does not.
    if (!jsonrpc || jsonrpc->value != u"2.0" || !method || method->type != 1)
        return Errore(idText, -32600, QStringLiteral("invalid request"));

    Risposta reply;
    try {
        reply = gestore_(method->value, params);
    } catch (const std::exception& failure) {
        reply = Risposta::Errore(-32603, QString::fromUtf8(failure.what()));
    } catch (...) {
        reply = Risposta::Errore(-32603, QStringLiteral("internal error"));
    }
    // This tests for a missing member, not for a null value: a request with "id":null does get a
    // reply, carrying a null id.
    if (!id)
        return std::nullopt;
    // A handler that sets neither a result nor a code is reported as an internal error, since 0
    // would not tell the client of a failure.
    if (!reply.result)
        return Errore(idText, reply.code != 0 ? reply.code : -32603, reply.message);
    return QStringLiteral("{\"jsonrpc\":\"2.0\",\"id\":") + idText + QStringLiteral(",\"result\":") + *reply.result +
           u'}';
}

QString FJsonRpc::IdJson(const FJsonTool::JnodePtr& node)
{
    if (!node || node->isNull)
        return QStringLiteral("null");
    if (node->type == 2) {
        const double value = node->number;
        // NaN and the infinities have no JSON number: they are echoed as the text the client wrote.
        if (!std::isfinite(value))
            return Quoted(node->value);
        // Whole ids are written without fraction or exponent, so 7.0 is echoed as 7. Below 1e15 a
        // double holds whole numbers exactly and the cast to 64 bits cannot overflow.
        if (value == std::trunc(value) && std::fabs(value) < 1e15)
            return QString::number(static_cast<qint64>(value));
        return NumberText(value);
    }
    return Quoted(node->getValueString());
}

QString FJsonRpc::Errore(const QString& idJson, qint32 code, const QString& message)
{
    QString out = QStringLiteral("{\"jsonrpc\":\"2.0\",\"id\":") + idJson + QStringLiteral(",\"error\":{\"code\":") +
                  QString::number(code) + QStringLiteral(",\"message\":");
    FJsonBuilder::AppendQuoted(out, message);
    out += u"}}";
    return out;
}

} // namespace FONDA
