#pragma once

#include "fonda/json/FJsonTool.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace FONDA {

// One JSON-RPC 2.0 line in, one reply line out (or none for a notification). One instance per processed line.
class FJsonRpc {
public:
    // The reply of the method handler: a raw JSON result, or an error code and text.
    struct Risposta {
        std::optional<QString> result; // raw JSON text; absent for an error
        QString message;
        qint32 code = 0;

        static Risposta Errore(qint32 code, const QString& message);
        static Risposta Risultato(const QString& resultJson);
    };

    // Takes the method name and the "params" member (null when missing).
    using Gestore = std::function<Risposta(const QString& method, const FJsonTool::JnodePtr& params)>;

    explicit FJsonRpc(Gestore gestore);

    std::optional<QString> Elabora(const QString& line);

    // A line read: the parsed request (an object, or the array of a batch), or the reply that it already
    // earns (a parse error). Elabora is Esegui(Analizza(line)), split so that a reader may look at a
    // request before another thread runs it.
    struct Analisi {
        FJsonTool::JnodePtr radice;
        bool batch = false;
        std::optional<QString> errore;
    };
    static Analisi Analizza(const QString& line);
    std::optional<QString> Esegui(const Analisi& analisi);
    // The first member of that name in a request object, or null.
    static FJsonTool::JnodePtr Membro(const FJsonTool::JnodePtr& node, const QString& name);
    // One request object (a batch element or the whole line).
    std::optional<QString> Una(const FJsonTool::JnodePtr& node);

    // The JSON text that echoes a request's id.
    static QString IdJson(const FJsonTool::JnodePtr& node);
    static QString Errore(const QString& idJson, qint32 code, const QString& message);

private:
    Gestore gestore_;
};

} // namespace FONDA
