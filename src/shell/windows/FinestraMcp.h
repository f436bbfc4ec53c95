#pragma once

#include "assistant/tools/IFinestraMcp.h"

#include <memory>

namespace FONDA {
class FSettings;
}

namespace Nivara {

class McpServer;
class OperazioniFinestra;
class RegistroSessioni;

// The main window as the assistant's tools see it: the sessions of its registry, and the window's own
// operations, the ones its menus run. Each answer is one text, errors included, made on the UI thread.
// It owns the assistant's server, which it serves.
class FinestraMcp : public IFinestraMcp {
public:
    // Constructed on the UI thread; the three outlive it.
    FinestraMcp(RegistroSessioni& registro, OperazioniFinestra& operazioni, FONDA::FSettings& settings);
    ~FinestraMcp() override;
    FinestraMcp(const FinestraMcp&) = delete;
    FinestraMcp& operator=(const FinestraMcp&) = delete;

    McpServer& Server() const { return *server_; }

    // The session handle may outlive the session: it then answers as a session that is not there, and
    // a read of its output already waiting ends on its own time without touching the closed session.
    std::shared_ptr<ISessioneMcp> TrovaSessione(int n) override;
    QString McpSessioni() override;
    QString McpNuovaSessione(const QString& connessione) override;
    std::shared_ptr<RispostaAttesa> McpAvviaNuovaSessione(const QString& connessione) override;
    QString McpRinomina(int n, const QString& nome) override;
    QString McpChiudiSessione(int n) override;
    QString McpStacca(int n, bool staccata) override;
    QString McpNuovoPonte(const QString& a, const QString& b) override;
    std::shared_ptr<RispostaAttesa> McpAvviaNuovoPonte(const QString& a, const QString& b) override;
    QString McpMacro() override;
    QString McpEseguiMacro(const QString& nome, int n) override;
    QString McpElenco() override;
    QString McpPorte() override;
    QString McpSalva(const Connessione& record) override;
    void McpPipeNonAperta(const QString& motivo) override;

private:
    RegistroSessioni& registro_;
    OperazioniFinestra& operazioni_;
    FONDA::FSettings& settings_;
    std::unique_ptr<McpServer> server_; // last, so that it goes first
};

} // namespace Nivara
