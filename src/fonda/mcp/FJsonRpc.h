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
    // One request object (a batch element or the whole line).
    std::optional<QString> Una(const FJsonTool::JnodePtr& node);

    // The JSON text that echoes a request's id.
    static QString IdJson(const FJsonTool::JnodePtr& node);
    static QString Errore(const QString& idJson, qint32 code, const QString& message);

private:
    Gestore gestore_;
};

} // namespace FONDA
