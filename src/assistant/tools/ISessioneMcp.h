#pragma once

#include "assistant/tools/RispostaAttesa.h"
#include "connections/record/Connessione.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Nivara {

class UscitaMcp;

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
    // McpSchermata in two steps: the picture taken now (on the UI thread), its PNG made by the function
    // returned, on the thread that calls it, so that the encoding holds up no window. Here: McpSchermata
    // itself, made before returning.
    virtual std::function<std::optional<QByteArray>()> McpScatta()
    {
        return [png = McpSchermata()] { return png; };
    }
    virtual void ImpostaEsadecimale(bool esadecimale) = 0;

    // The session's number (0 where unknown), and its capture, which reads of any thread may use for what
    // McpLeggiUscita cannot do (each client's own position, a regular expression, output after a send);
    // none where there is none, and McpLeggiUscita serves.
    virtual int McpNumero() { return 0; }
    virtual std::shared_ptr<UscitaMcp> McpUscita() { return nullptr; }
    // Bytes as they are, to the connection; as McpInvia.
    virtual QString McpInviaByte(const QByteArray& dati)
    {
        Q_UNUSED(dati);
        return QStringLiteral("invio di byte non disponibile");
    }
    // As McpConnetti and McpAvviaConnetti, with a connection that is not saved.
    virtual QString McpConnettiRecord(const Connessione& record)
    {
        Q_UNUSED(record);
        return QStringLiteral("connessione non salvata non disponibile");
    }
    virtual std::shared_ptr<RispostaAttesa> McpAvviaConnettiRecord(const Connessione& record)
    {
        auto risposta = std::make_shared<RispostaAttesa>();
        risposta->Dai(McpConnettiRecord(record));
        return risposta;
    }
    // The serial line of the session's device: DTR and RTS (none leaves the line), BREAK, and speed, format
    // and handshake while connected. A session that has none answers so.
    virtual QString McpLineeSeriali(std::optional<bool> dtr, std::optional<bool> rts)
    {
        (void)dtr;
        (void)rts;
        return QStringLiteral("non e' una porta seriale");
    }
    virtual QString McpInviaBreak(int durataMs)
    {
        (void)durataMs;
        return QStringLiteral("non e' una porta seriale");
    }
    virtual QString McpImpostaSeriale(std::optional<int> baud, std::optional<QString> formato,
                                      std::optional<QString> flusso)
    {
        (void)baud;
        (void)formato;
        (void)flusso;
        return QStringLiteral("non e' una porta seriale");
    }
    // cerca: the matching lines "N: text" of scrollback and screen; errore set with the reason instead.
    // Called on a pipe-client thread, as McpSchermo.
    virtual QString McpCerca(const QString& testo, bool regex, int massimo, bool& errore)
    {
        (void)testo, (void)regex, (void)massimo;
        errore = true;
        return QStringLiteral("ricerca non disponibile");
    }
    // salva_storico: scrollback and screen into a file of the assistant's folder; "ok: ..." or the reason.
    virtual QString McpSalvaStorico(const QString& file)
    {
        (void)file;
        return QStringLiteral("salvataggio non disponibile");
    }

    // Starts (attivo) or stops the session log: "ok: registro in <path>", "ok: registro chiuso (<n> byte)".
    virtual QString McpRegistra(bool attivo, const QString& formato, bool orari)
    {
        (void)attivo;
        (void)formato;
        (void)orari;
        return QStringLiteral("questa sessione non ha un registro");
    }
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
