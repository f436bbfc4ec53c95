#pragma once

#include "assistant/tools/RispostaAttesa.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace Nivara {

// One terminal as the assistant's tools drive it. Every text beginning with "ok" is a success.
//
// Threads: McpLeggiUscita and McpSchermo are called on a pipe-client thread (and may wait there); every
// other operation on the UI thread.
class ISessioneMcp {
public:
    virtual ~ISessioneMcp() = default;

    virtual QString McpStato() = 0;
    virtual QString McpConnetti(const QString& nome) = 0;
    // Starts what McpConnetti does and returns at once; its answer, the same text, comes once the attempt
    // is over and is awaited off the UI thread. Here: McpConnetti itself, answered before returning.
    virtual std::shared_ptr<RispostaAttesa> McpAvviaConnetti(const QString& nome)
    {
        auto risposta = std::make_shared<RispostaAttesa>();
        risposta->Dai(McpConnetti(nome));
        return risposta;
    }
    virtual QString McpDisconnetti() = 0;
    virtual QString McpInvia(const QString& testo, bool invio) = 0;
    virtual QString McpTasto(const QString& tasto) = 0;
    virtual QString McpPulisci() = 0;
    virtual QString McpLeggiUscita(int attesaMs, const QString& finoA) = 0;
    virtual QString McpSchermo(int righeStorico) = 0;
    // The terminal as PNG, or none when no picture could be made.
    virtual std::optional<QByteArray> McpSchermata() = 0;
    virtual void ImpostaEsadecimale(bool esadecimale) = 0;
    // Starts sending the file percorso (invia) or receiving into the folder percorso with protocollo; the
    // answer comes when the transfer ends ("ok: inviato …" / "ok: ricevuto …") or tells why it did not start.
    virtual std::shared_ptr<RispostaAttesa> McpAvviaFile(bool invia, const QString& percorso, const QString& protocollo)
    {
        (void)invia;
        (void)percorso;
        (void)protocollo;
        auto risposta = std::make_shared<RispostaAttesa>();
        risposta->Dai(QStringLiteral("trasferimento di file non disponibile"));
        return risposta;
    }
    // The running transfer: "ok: in corso, <bytes> byte finora"; else the last one's answer.
    virtual QString McpFileInCorso() { return QStringLiteral("nessun trasferimento"); }
};

} // namespace Nivara
