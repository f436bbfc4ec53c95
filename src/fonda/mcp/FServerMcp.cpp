#include "fonda/mcp/FServerMcp.h"

#include "fonda/json/FJsonBuilder.h"

#include <QStringList>

#include <cmath>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace FONDA {

namespace {

// The short kind word that opens the text of a tool failure: the standard library's name of the kind.
QString KindName(const std::exception& failure)
{
    if (dynamic_cast<const std::invalid_argument*>(&failure))
        return QStringLiteral("invalid_argument");
    if (dynamic_cast<const std::out_of_range*>(&failure))
        return QStringLiteral("out_of_range");
    if (dynamic_cast<const std::length_error*>(&failure))
        return QStringLiteral("length_error");
    if (dynamic_cast<const std::domain_error*>(&failure))
        return QStringLiteral("domain_error");
    if (dynamic_cast<const std::logic_error*>(&failure))
        return QStringLiteral("logic_error");
    if (dynamic_cast<const std::system_error*>(&failure))
        return QStringLiteral("system_error");
    if (dynamic_cast<const std::range_error*>(&failure))
        return QStringLiteral("range_error");
    if (dynamic_cast<const std::overflow_error*>(&failure))
        return QStringLiteral("overflow_error");
    if (dynamic_cast<const std::underflow_error*>(&failure))
        return QStringLiteral("underflow_error");
    if (dynamic_cast<const std::runtime_error*>(&failure))
        return QStringLiteral("runtime_error");
    if (dynamic_cast<const std::bad_alloc*>(&failure))
        return QStringLiteral("bad_alloc");
    return QStringLiteral("exception");
}

QString Quoted(const QString& text)
{
    QString out;
    FJsonBuilder::AppendQuoted(out, text);
    return out;
}

// The declared type of each property of an input schema.
std::vector<std::pair<QString, QString>> Tipi(const QString& schema)
{
    std::vector<std::pair<QString, QString>> tipi;
    if (schema.trimmed().isEmpty())
        return tipi;
    FJsonTool parser;
    const FJsonTool::JnodePtr root = parser.Parse(schema);
    const FJsonTool::JnodePtr properties = FServerMcp::Figlio(root, QStringLiteral("properties"));
    if (!properties)
        return tipi;
    for (FJsonTool::Jnode* member = properties->child.get(); member; member = member->prev.get()) {
        const FJsonTool::JnodePtr tipo = FServerMcp::Figlio(FJsonTool::JnodePtr(properties, member), QStringLiteral("type"));
        if (tipo && tipo->type == 1)
            tipi.emplace_back(member->name, tipo->value);
    }
    return tipi;
}

bool IsContainer(const FJsonTool::Jnode& node)
{
    return node.child || node.array;
}

bool IntegerText(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype i = trimmed.startsWith(u'+') || trimmed.startsWith(u'-') ? 1 : 0;
    if (i == trimmed.size())
        return false;
    for (; i < trimmed.size(); ++i)
        if (trimmed[i] < u'0' || trimmed[i] > u'9')
            return false;
    return true;
}

// The texts FChiamataMcp::Booleano reads.
bool BooleanText(const QString& text)
{
    static const QStringList words{QStringLiteral("true"), QStringLiteral("si"), QStringLiteral("yes"),
                                   QStringLiteral("1"), QStringLiteral("false"), QStringLiteral("no"),
                                   QStringLiteral("0")};
    return words.contains(text.trimmed().toLower());
}

// What the client sent, short enough for one line.
QString Shown(const FJsonTool::Jnode& node)
{
    if (IsContainer(node))
        return node.array ? QStringLiteral("una lista") : QStringLiteral("un oggetto");
    QString text = node.type == 2 ? node.value : node.getValueString();
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("\u2026");
    return QStringLiteral("\u00AB") + text + QStringLiteral("\u00BB");
}

} // namespace

FServerMcp::FServerMcp(QString nome, QString versione) : nome_(std::move(nome)), versione_(std::move(versione)) {}

FServerMcp::StrumentoMcp& FServerMcp::Aggiungi(const QString& name, const QString& description,
                                               const QString& inputSchema, Esecutore executor, bool readOnlyHint)
{
    StrumentoMcp& tool = strumenti_.emplace_back();
    tool.name = name;
    tool.description = description;
    tool.inputSchema = inputSchema;
    tool.executor = std::move(executor);
    tool.readOnlyHint = readOnlyHint;
    tool.tipi = Tipi(inputSchema);
    return tool;
}

// Returns a copy made under the lock, since another thread may be storing a new description at the
// same moment.
QString FServerMcp::Cliente() const
{
    std::lock_guard guard(clienteLock_);
    return cliente_;
}

std::optional<QString> FServerMcp::Elabora(const QString& line)
{
    FJsonRpc rpc([this](const QString& method, const FJsonTool::JnodePtr& params) { return Gestisci(method, params); });
    return rpc.Elabora(line);
}

FServerMcp::Lavoro FServerMcp::Prepara(const QString& line, const std::shared_ptr<FCanaleMcp>& canale)
{
    auto analisi = std::make_shared<FJsonRpc::Analisi>(FJsonRpc::Analizza(line));
    const auto rpc = [this, canale] {
        return FJsonRpc([this, canale](const QString& method, const FJsonTool::JnodePtr& params) {
            return Gestisci(method, params, canale.get());
        });
    };
    Lavoro lavoro;
    if (analisi->errore) {
        lavoro.risposta = analisi->errore;
        return lavoro;
    }
    if (analisi->batch) { // rare: its requests run one after the other, and are not cancelled one by one
        lavoro.esegui = [analisi, rpc] { return rpc().Esegui(*analisi); };
        return lavoro;
    }
    const FJsonTool::JnodePtr id = FJsonRpc::Membro(analisi->radice, QStringLiteral("id"));
    if (!id) {
        lavoro.risposta = rpc().Esegui(*analisi);
        return lavoro;
    }
    std::optional<QString> token;
    const FJsonTool::JnodePtr method = FJsonRpc::Membro(analisi->radice, QStringLiteral("method"));
    if (method && method->value == u"tools/call") {
        const FJsonTool::JnodePtr params = FJsonRpc::Membro(analisi->radice, QStringLiteral("params"));
        const FJsonTool::JnodePtr given = Figlio(Figlio(params, QStringLiteral("_meta")), QStringLiteral("progressToken"));
        if (given && !given->isNull)
            token = given->type == 2 ? FJsonRpc::IdJson(given) : Quoted(given->getValueString());
    }
    std::shared_ptr<FCanaleMcp::Richiesta> richiesta = canale->Registra(FJsonRpc::IdJson(id), token);
    lavoro.richiesta = richiesta;
    lavoro.esegui = [analisi, rpc, canale, richiesta]() -> std::optional<QString> {
        std::optional<QString> risposta;
        {
            const FChiamataMcp::Corrente corrente(richiesta->fermata.get_token());
            risposta = rpc().Esegui(*analisi);
        }
        canale->Rilascia(richiesta);
        if (richiesta->fermata.stop_requested())
            return std::nullopt;
        return risposta;
    };
    return lavoro;
}

FJsonRpc::Risposta FServerMcp::Gestisci(const QString& method, const FJsonTool::JnodePtr& params)
{
    return Gestisci(method, params, nullptr);
}

FJsonRpc::Risposta FServerMcp::Gestisci(const QString& method, const FJsonTool::JnodePtr& params, FCanaleMcp* canale)
{
    using Risposta = FJsonRpc::Risposta;
    if (method == u"notifications/cancelled" && canale) {
        if (const FJsonTool::JnodePtr id = Figlio(params, QStringLiteral("requestId")))
            canale->Annulla(FJsonRpc::IdJson(id));
        return Risposta::Risultato(QStringLiteral("{}"));
    }
    if (method == u"initialize")
        return Risposta::Risultato(Inizio(params));
    if (method == u"ping")
        return Risposta::Risultato(QStringLiteral("{}"));
    if (method == u"tools/list")
        return Risposta::Risultato(Elenco());
    if (method == u"tools/call")
        return Chiama(params);
    if (method == u"resources/list")
        return Risposta::Risultato(QStringLiteral("{\"resources\":[]}"));
    if (method == u"prompts/list")
        return Risposta::Risultato(QStringLiteral("{\"prompts\":[]}"));
    if (method.startsWith(QStringLiteral("notifications/")))
        return Risposta::Risultato(QStringLiteral("{}"));
    return Risposta::Errore(-32601, QStringLiteral("method not found: ") + method);
}

QString FServerMcp::Inizio(const FJsonTool::JnodePtr& params)
{
    if (const FJsonTool::JnodePtr info = Figlio(params, QStringLiteral("clientInfo"))) {
        const FJsonTool::JnodePtr name = Figlio(info, QStringLiteral("name"));
        const FJsonTool::JnodePtr version = Figlio(info, QStringLiteral("version"));
        // Trimming removes the joining blank when one half is missing: "demo" and "1.0" give "demo
        // 1.0", "demo" alone gives "demo". A handshake without clientInfo leaves the earlier
        // description in place.
        const QString description = ((name ? name->getValueString() : QString()) + u' ' +
                                     (version ? version->getValueString() : QString()))
                                        .trimmed();
        std::lock_guard guard(clienteLock_);
        cliente_ = description;
    }
    // Whatever version the client asks for is answered as it is.
    QString protocol = VersioneProtocollo;
    if (const FJsonTool::JnodePtr asked = Figlio(params, QStringLiteral("protocolVersion"))) {
        const QString text = asked->getValueString();
        if (!text.isEmpty())
            protocol = text;
    }

    FJsonBuilder json;
    json.Append(u"{");
    json.addStringObject(QStringLiteral("protocolVersion"), protocol);
    json.addStartObjectName(QStringLiteral("capabilities"));
    json.addStartObjectName(QStringLiteral("tools"));
    json.addBoolObject(QStringLiteral("listChanged"), false);
    json.addEndObject();
    json.addEndObject();
    json.addStartObjectName(QStringLiteral("serverInfo"));
    json.addStringObject(QStringLiteral("name"), nome_);
    if (!titolo_.isEmpty())
        json.addStringObject(QStringLiteral("title"), titolo_);
    json.addStringObject(QStringLiteral("version"), versione_);
    json.addEndObject();
    if (!istruzioni_.isEmpty())
        json.addStringObject(QStringLiteral("instructions"), istruzioni_);
    // Members are written with a comma after them, so the last one has to go before the closing
    // brace. Doing it here covers both cases, with and without instructions.
    json.removeComma();
    json.Append(u"}");
    return json.ToString();
}

QString FServerMcp::Elenco() const
{
    FJsonBuilder json;
    json.Append(u"{");
    json.addStartArray(QStringLiteral("tools"));
    for (const StrumentoMcp& tool : strumenti_) {
        json.Append(u"{");
        json.addStringObject(QStringLiteral("name"), tool.name);
        if (!tool.title.isEmpty())
            json.addStringObject(QStringLiteral("title"), tool.title);
        json.addStringObject(QStringLiteral("description"), tool.description);
        // The schema may have been declared over several lines, but the reply has to stay on one,
        // so it is flattened before it goes in as raw JSON.
        const QString schema = SuUnaRiga(tool.inputSchema);
        json.addRawObject(QStringLiteral("inputSchema"),
                          schema.isEmpty() ? QStringLiteral("{\"type\":\"object\",\"properties\":{}}") : schema);
        json.addStartObjectName(QStringLiteral("annotations"));
        json.addBoolObject(QStringLiteral("readOnlyHint"), tool.readOnlyHint);
        json.addEndObject();
        json.removeComma();
        json.Append(u"},");
    }
    json.addEndArray();
    json.removeComma();
    json.Append(u"}");
    return json.ToString();
}

FJsonRpc::Risposta FServerMcp::Chiama(const FJsonTool::JnodePtr& params)
{
    using Risposta = FJsonRpc::Risposta;
    const FJsonTool::JnodePtr nameNode = Figlio(params, QStringLiteral("name"));
    const QString name = nameNode ? nameNode->getValueString() : QString();
    if (name.isEmpty())
        return Risposta::Errore(-32602, QStringLiteral("tools/call needs params.name"));

    const StrumentoMcp* tool = nullptr;
    for (const StrumentoMcp& candidate : strumenti_)
        if (candidate.name == name)
            tool = &candidate; // the last declared wins
    if (!tool || !tool->executor)
        return Risposta::Errore(-32602, QStringLiteral("unknown tool: ") + name);

    std::optional<QString> progress;
    const FJsonTool::JnodePtr token = Figlio(Figlio(params, QStringLiteral("_meta")), QStringLiteral("progressToken"));
    if (token && !token->isNull)
        progress = token->type == 2 ? token->getValueString() : Quoted(token->getValueString());

    const FJsonTool::JnodePtr arguments = Figlio(params, QStringLiteral("arguments"));
    if (const std::optional<QString> rifiuto = Rifiuto(*tool, arguments))
        return Risposta::Risultato(FRisultatoMcp::DiErrore(*rifiuto).Json());
    const FChiamataMcp call(name, arguments, this, progress, FChiamataMcp::FermataCorrente());
    FRisultatoMcp result;
    try {
        result = tool->executor(call);
    } catch (const std::exception& failure) {
        result = FRisultatoMcp::DiErrore(KindName(failure) + QStringLiteral(": ") + QString::fromUtf8(failure.what()));
    } catch (...) {
        result = FRisultatoMcp::DiErrore(QStringLiteral("exception: unknown failure"));
    }
    return Risposta::Risultato(result.Json());
}

std::optional<QString> FServerMcp::Rifiuto(const StrumentoMcp& tool, const FJsonTool::JnodePtr& arguments)
{
    for (const auto& [name, tipo] : tool.tipi) {
        const FJsonTool::JnodePtr node = Figlio(arguments, name);
        if (!node || node->isNull)
            continue; // absent: the tool's default
        QString serve;
        if (tipo == u"integer") {
            const bool ok = node->type == 2 ? std::isfinite(node->number) && node->number == std::trunc(node->number)
                                            : !IsContainer(*node) && node->type != 3 && IntegerText(node->value);
            if (!ok)
                serve = QStringLiteral("un numero intero");
        } else if (tipo == u"boolean") {
            if (node->type != 3 && (IsContainer(*node) || !BooleanText(node->getValueString())))
                serve = QStringLiteral("vero o falso");
        } else if (tipo == u"string") {
            if (IsContainer(*node))
                serve = QStringLiteral("un testo");
        }
        if (!serve.isEmpty())
            return QStringLiteral("argomento \u00AB%1\u00BB non valido: serve %2, non %3").arg(name, serve, Shown(*node));
    }
    return std::nullopt;
}

// A null node gives null, so lookups can be nested without a check in between, as for the progress
// token. The returned pointer shares ownership with the parent node.
FJsonTool::JnodePtr FServerMcp::Figlio(const FJsonTool::JnodePtr& node, const QString& name)
{
    if (!node)
        return nullptr;
    for (FJsonTool::Jnode* member = node->child.get(); member; member = member->prev.get())
        if (member->name == name)
            return FJsonTool::JnodePtr(node, member);
    return nullptr;
}

// The text "{\n  \"a\": 1\n}" becomes "{\"a\": 1}". Blanks that do not follow a break are kept,
// and since a JSON string cannot hold a raw line break, the contents of strings in valid JSON are
// not touched.
QString FServerMcp::SuUnaRiga(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool afterBreak = false;
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n') {
            afterBreak = true;
            continue;
        }
        if (afterBreak && (c == u' ' || c == u'\t'))
            continue;
        // The flag survives a run of breaks and indentation and falls at the first other
        // character, so blank lines vanish as well.
        afterBreak = false;
        out += c;
    }
    return out.trimmed();
}

} // namespace FONDA
