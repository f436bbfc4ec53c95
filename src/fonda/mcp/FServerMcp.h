#pragma once

#include "fonda/json/FJsonTool.h"
#include "fonda/mcp/FCanaleMcp.h"
#include "fonda/mcp/FChiamataMcp.h"
#include "fonda/mcp/FJsonRpc.h"
#include "fonda/mcp/FRisultatoMcp.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>
#include <mutex>
#include <optional>

namespace FONDA {

// The small part of the Model Context Protocol that the program serves: the handshake, the tool list and
// tool calls, one JSON-RPC line at a time. It knows nothing of pipes or windows.
//
// Threads: Elabora may run on several threads at once. Declare every tool (and set title and instructions)
// before the first line is processed; afterwards the list is only read.
class FServerMcp {
public:
    using Esecutore = std::function<FRisultatoMcp(const FChiamataMcp&)>;

    struct StrumentoMcp {
        QString name;
        QString title;       // empty unless set
        QString description;
        QString inputSchema; // JSON text, may span several lines; empty: an object without properties
        Esecutore executor;
        bool readOnlyHint = false;
        // The declared type of each property, read from inputSchema: arguments are checked against it.
        std::vector<std::pair<QString, QString>> tipi;
    };

    FServerMcp(QString nome, QString versione);

    const QString& Nome() const { return nome_; }
    const QString& Versione() const { return versione_; }
    const QString& Titolo() const { return titolo_; }
    void SetTitolo(const QString& titolo) { titolo_ = titolo; }
    const QString& Istruzioni() const { return istruzioni_; }
    void SetIstruzioni(const QString& istruzioni) { istruzioni_ = istruzioni; }

    // Appends a tool; the reference stays valid for the life of the server (for setting its title).
    StrumentoMcp& Aggiungi(const QString& name, const QString& description, const QString& inputSchema,
                           Esecutore executor, bool readOnlyHint);
    const std::deque<StrumentoMcp>& Strumenti() const { return strumenti_; }

    // The connected client's name and version from the last "initialize"; empty before.
    QString Cliente() const;

    std::optional<QString> Elabora(const QString& line);

    // One line of a client that may have several requests in flight. Read on the calling thread, where a
    // parse error and a notification ("notifications/cancelled" stops the request it names) are answered at
    // once; a request comes back as work for any thread, already registered with the client so that its
    // cancellation can arrive before it starts. The work gives the reply line, or none (a notification, or a
    // request that was cancelled: its client no longer waits for it).
    struct Lavoro {
        std::optional<QString> risposta;
        std::function<std::optional<QString>()> esegui;
        std::shared_ptr<FCanaleMcp::Richiesta> richiesta; // the request the work answers, when it is one
    };
    Lavoro Prepara(const QString& line, const std::shared_ptr<FCanaleMcp>& canale);

    FJsonRpc::Risposta Gestisci(const QString& method, const FJsonTool::JnodePtr& params);
    QString Inizio(const FJsonTool::JnodePtr& params);
    QString Elenco() const;
    FJsonRpc::Risposta Chiama(const FJsonTool::JnodePtr& params);

    // Why the arguments do not fit the declared types of the tool's properties; none when they do.
    static std::optional<QString> Rifiuto(const StrumentoMcp& tool, const FJsonTool::JnodePtr& arguments);

    // The member of `node` with that name (the later one when a name occurs twice), or null.
    static FJsonTool::JnodePtr Figlio(const FJsonTool::JnodePtr& node, const QString& name);
    // Line breaks and the indentation after them removed, then trimmed.
    static QString SuUnaRiga(const QString& text);

    // The protocol version answered to a client that asks for none.
    static inline const QString VersioneProtocollo = QStringLiteral("2025-06-18");

private:
    FJsonRpc::Risposta Gestisci(const QString& method, const FJsonTool::JnodePtr& params, FCanaleMcp* canale);

    QString nome_;
    QString titolo_;
    QString versione_;
    QString istruzioni_;
    std::deque<StrumentoMcp> strumenti_;
    mutable std::mutex clienteLock_;
    QString cliente_;
};

} // namespace FONDA
