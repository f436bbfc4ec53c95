#pragma once

#include "assistant/tools/ISessioneMcp.h"


namespace Nivara {

class SessioneTerminale;

// A terminal session as the assistant's tools see it. The window hands one out from TrovaSessione.
class SessioneMcp : public ISessioneMcp {
public:
    explicit SessioneMcp(SessioneTerminale& sessione);

    QString McpStato() override;
    QString McpConnetti(const QString& nome) override;
    std::shared_ptr<RispostaAttesa> McpAvviaConnetti(const QString& nome) override;
    QString McpDisconnetti() override;
    QString McpInvia(const QString& testo, bool invio) override;
    QString McpTasto(const QString& tasto) override;
    QString McpPulisci() override;
    QString McpLeggiUscita(int attesaMs, const QString& finoA) override;
    QString McpSchermo(int righeStorico) override;
    std::optional<QByteArray> McpSchermata() override;
    void ImpostaEsadecimale(bool esadecimale) override;
    QString McpLineeSeriali(std::optional<bool> dtr, std::optional<bool> rts) override;
    QString McpInviaBreak(int durataMs) override;
    QString McpImpostaSeriale(std::optional<int> baud, std::optional<QString> formato,
                              std::optional<QString> flusso) override;
    QString McpCerca(const QString& testo, bool regex, int massimo, bool& errore) override;
    QString McpSalvaStorico(const QString& file) override;
    QString McpRegistra(bool attivo, const QString& formato, bool orari) override;
    std::shared_ptr<RispostaAttesa> McpAvviaFile(bool invia, const QString& percorso, const QString& protocollo) override;
    QString McpFileInCorso() override;

private:
    SessioneTerminale& sessione_;
};

} // namespace Nivara
