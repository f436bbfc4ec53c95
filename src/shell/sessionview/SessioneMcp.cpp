#include "shell/sessionview/SessioneMcp.h"

#include "shell/session/Sessione.h"
#include "shell/sessionview/SessioneTerminale.h"

namespace Nivara {

SessioneMcp::SessioneMcp(SessioneTerminale& sessione) : sessione_(sessione) {}

QString SessioneMcp::McpStato() { return sessione_.McpStato(); }
QString SessioneMcp::McpConnetti(const QString& nome) { return sessione_.McpConnetti(nome); }
std::shared_ptr<RispostaAttesa> SessioneMcp::McpAvviaConnetti(const QString& nome)
{
    return sessione_.McpAvviaConnetti(nome);
}
QString SessioneMcp::McpDisconnetti() { return sessione_.McpDisconnetti(); }
QString SessioneMcp::McpInvia(const QString& testo, bool invio) { return sessione_.McpInvia(testo, invio); }
QString SessioneMcp::McpTasto(const QString& tasto) { return sessione_.McpTasto(tasto); }
QString SessioneMcp::McpPulisci() { return sessione_.McpPulisci(); }
QString SessioneMcp::McpLeggiUscita(int attesaMs, const QString& finoA) { return sessione_.McpLeggiUscita(attesaMs, finoA); }
QString SessioneMcp::McpSchermo(int righeStorico) { return sessione_.McpSchermo(righeStorico); }
std::optional<QByteArray> SessioneMcp::McpSchermata() { return sessione_.McpSchermata(); }
void SessioneMcp::ImpostaEsadecimale(bool esadecimale) { sessione_.ImpostaEsadecimale(esadecimale); }
QString SessioneMcp::McpLineeSeriali(std::optional<bool> dtr, std::optional<bool> rts)
{
    return sessione_.Nucleo().McpLineeSeriali(dtr, rts);
}
QString SessioneMcp::McpInviaBreak(int durataMs) { return sessione_.Nucleo().McpInviaBreak(durataMs); }
QString SessioneMcp::McpImpostaSeriale(std::optional<int> baud, std::optional<QString> formato,
                                       std::optional<QString> flusso)
{
    return sessione_.Nucleo().McpImpostaSeriale(baud, formato, flusso);
}
QString SessioneMcp::McpCerca(const QString& testo, bool regex, int massimo, bool& errore)
{
    return sessione_.Nucleo().McpCerca(testo, regex, massimo, errore);
}
QString SessioneMcp::McpSalvaStorico(const QString& file) { return sessione_.Nucleo().McpSalvaStorico(file); }
QString SessioneMcp::McpRegistra(bool attivo, const QString& formato, bool orari)
{
    return sessione_.McpRegistra(attivo, formato, orari);
}
std::shared_ptr<RispostaAttesa> SessioneMcp::McpAvviaFile(bool invia, const QString& percorso, const QString& protocollo)
{
    return sessione_.Nucleo().McpAvviaFile(invia, percorso, protocollo);
}
QString SessioneMcp::McpFileInCorso() { return sessione_.Nucleo().McpFileInCorso(); }

} // namespace Nivara
