#pragma once

#include "assistant/tools/ISessioneMcp.h"
#include "assistant/tools/RispostaAttesa.h"
#include "connections/record/Connessione.h"

#include <QString>

#include <memory>

namespace Nivara {

// What the assistant's tools need of the main window. Every operation runs on the UI thread and returns
// one text, errors included; a text beginning with "ok" is a success.
class IFinestraMcp {
public:
    virtual ~IFinestraMcp() = default;

    // n <= 0: the active session, or the first one when none is active; n > 0: the session numbered n;
    // none when there is no such session. The handle may be used on a pipe thread after the lookup (for
    // reading output and screen), so the session behind it must stay usable while the handle lives.
    virtual std::shared_ptr<ISessioneMcp> TrovaSessione(int n) = 0;

    virtual QString McpSessioni() = 0;
    virtual QString McpNuovaSessione(const QString& connessione) = 0;
    // Starts what McpNuovaSessione does and returns at once; its answer, the same text, comes once the
    // connection attempt is over and is awaited off the UI thread. Here: McpNuovaSessione itself, answered
    // before returning.
    virtual std::shared_ptr<RispostaAttesa> McpAvviaNuovaSessione(const QString& connessione)
    {
        auto risposta = std::make_shared<RispostaAttesa>();
        risposta->Dai(McpNuovaSessione(connessione));
        return risposta;
    }
    virtual QString McpRinomina(int n, const QString& nome) = 0;
    virtual QString McpChiudiSessione(int n) = 0;
    virtual QString McpStacca(int n, bool staccata) = 0;
    virtual QString McpNuovoPonte(const QString& a, const QString& b) = 0;
    // Starts what McpNuovoPonte does and returns at once; its answer, the same text, comes once the bridge's
    // attempt is over and is awaited off the UI thread. Here: McpNuovoPonte itself, answered before returning.
    virtual std::shared_ptr<RispostaAttesa> McpAvviaNuovoPonte(const QString& a, const QString& b)
    {
        auto risposta = std::make_shared<RispostaAttesa>();
        risposta->Dai(McpNuovoPonte(a, b));
        return risposta;
    }
    virtual QString McpMacro() = 0;
    virtual QString McpEseguiMacro(const QString& nome, int n) = 0;
    virtual QString McpElenco() = 0;
    virtual QString McpPorte() = 0;
    virtual QString McpSalva(const Connessione& record) = 0;
    // The assistant's pipe could not be opened (the reason is in the log too): the window tells the person.
    virtual void McpPipeNonAperta(const QString& motivo) { (void)motivo; }
};

} // namespace Nivara
