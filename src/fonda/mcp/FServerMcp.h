#pragma once

#include "fonda/json/FJsonTool.h"
#include "fonda/mcp/FChiamataMcp.h"
#include "fonda/mcp/FJsonRpc.h"
#include "fonda/mcp/FRisultatoMcp.h"

#include <QString>

#include <deque>
#include <functional>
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

    FJsonRpc::Risposta Gestisci(const QString& method, const FJsonTool::JnodePtr& params);
    QString Inizio(const FJsonTool::JnodePtr& params);
    QString Elenco() const;
    FJsonRpc::Risposta Chiama(const FJsonTool::JnodePtr& params);

    // The member of `node` with that name (the later one when a name occurs twice), or null.
    static FJsonTool::JnodePtr Figlio(const FJsonTool::JnodePtr& node, const QString& name);
    // Line breaks and the indentation after them removed, then trimmed.
    static QString SuUnaRiga(const QString& text);

    // The protocol version answered to a client that asks for none.
    static inline const QString VersioneProtocollo = QStringLiteral("2025-06-18");

private:
    QString nome_;
    QString titolo_;
    QString versione_;
    QString istruzioni_;
    std::deque<StrumentoMcp> strumenti_;
    mutable std::mutex clienteLock_;
    QString cliente_;
};

} // namespace FONDA
