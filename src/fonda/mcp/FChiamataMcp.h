#pragma once

#include "fonda/json/FJsonTool.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>

#include <optional>
#include <stop_token>

namespace FONDA {

class FServerMcp;

// One tool call as the executor sees it, with readers for the members of "arguments". A member whose value is
// null counts as absent everywhere.
class FChiamataMcp {
public:
    FChiamataMcp(QString nome, FJsonTool::JnodePtr argomenti, FServerMcp* server,
                 std::optional<QString> tokenProgresso, std::stop_token fermata = {});

    const QString& Nome() const { return nome_; }
    const FJsonTool::JnodePtr& Argomenti() const { return argomenti_; }
    FServerMcp* Server() const { return server_; }
    // The progress token as JSON text; absent when the caller sent none.
    const std::optional<QString>& TokenProgresso() const { return tokenProgresso_; }
    // Who made the call: the client the constructing thread served (ServiCliente), 0 when none was told.
    // A client's own read position and marks in a session's output are kept under it.
    std::uint64_t Cliente() const { return cliente_; }

    // The thread serves that client's calls from now on; calls made on it carry its number.
    static void ServiCliente(std::uint64_t cliente);
    // A number no other client of this process has had.
    static std::uint64_t NuovoCliente();

    // Stopped when the client cancels the call or goes away: a wait ends at once and its answer is not sent.
    // Wait with std::condition_variable_any and this token, or look at it between short waits.
    const std::stop_token& Fermata() const { return fermata_; }
    bool Annullata() const { return fermata_.stop_requested(); }
    // The token of the call that runs on this thread (FServerMcp sets it around the tool), for code that
    // waits below an interface that does not carry the call; a token that never stops outside a call.
    static std::stop_token FermataCorrente();
    // Sets the current token for the life of the object.
    class Corrente {
    public:
        explicit Corrente(std::stop_token fermata);
        ~Corrente();
        Corrente(const Corrente&) = delete;
        Corrente& operator=(const Corrente&) = delete;

    private:
        std::stop_token prima_;
    };

    FJsonTool::JnodePtr Nodo(const QString& name) const;
    // The text of the member; a missing, empty, object or array member throws std::invalid_argument
    // "missing argument «name»".
    QString Richiesto(const QString& name) const;
    QString Testo(const QString& name, const QString& standard) const;
    // Numbers rounded half to even and clamped to 32 bits; other texts read as a decimal integer.
    qint32 Intero(const QString& name, qint32 standard) const;
    // true, si, yes, 1 / false, no, 0 in any letter case; anything else gives the default.
    bool Booleano(const QString& name, bool standard) const;

private:
    QString nome_;
    FJsonTool::JnodePtr argomenti_;
    FServerMcp* server_ = nullptr;
    std::optional<QString> tokenProgresso_;
    std::stop_token fermata_;
    std::uint64_t cliente_ = 0;
};

} // namespace FONDA
