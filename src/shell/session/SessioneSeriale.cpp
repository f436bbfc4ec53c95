// The serial device of the open connection: its DTR and RTS lines, BREAK, and speed, format and handshake
// changed while connected. The operations for the assistant answer as the others of SessioneOperazioni.cpp.

#include "shell/session/Sessione.h"

#include "transport/serial/TrasportoSeriale.h"

#include <QTimer>

namespace Nivara {

TrasportoSeriale* Sessione::Seriale() const
{
    if (!trasportoA_ || trasportoB_)
        return nullptr;
    return dynamic_cast<TrasportoSeriale*>(trasportoA_.get());
}

std::optional<QString> Sessione::ImpostaLinee(std::optional<bool> dtr, std::optional<bool> rts)
{
    TrasportoSeriale* seriale = Seriale();
    if (!seriale)
        return QStringLiteral("non e' una porta seriale");
    std::optional<QString> errore = seriale->Imposta(dtr, rts);
    emit LineeCambiate();
    return errore;
}

std::optional<QString> Sessione::InviaBreak(int durataMs)
{
    TrasportoSeriale* seriale = Seriale();
    if (!seriale)
        return QStringLiteral("non e' una porta seriale");
    if (durataMs < 1 || durataMs > DurataBreakMassima)
        return QStringLiteral("durata del BREAK non valida: %1 ms (da 1 a %2)").arg(durataMs).arg(DurataBreakMassima);
    if (breakInCorso_)
        return QStringLiteral("un BREAK e' gia' in corso");
    if (std::optional<QString> errore = seriale->Break(true))
        return errore;
    breakInCorso_ = true;
    emit LineeCambiate();
    // Ended on the same connection only: a device closed meanwhile took its BREAK off as it closed.
    const std::weak_ptr<Cancello> varco = cancelloA_;
    QTimer::singleShot(durataMs, this, [this, varco] {
        breakInCorso_ = false;
        if (TrasportoSeriale* ora = Seriale(); ora && varco.lock() == cancelloA_)
            ora->Break(false);
        emit LineeCambiate();
    });
    return std::nullopt;
}

std::optional<QString> Sessione::ImpostaSeriale(std::optional<int> baud, std::optional<QString> formato,
                                                std::optional<QString> flusso)
{
    TrasportoSeriale* seriale = Seriale();
    if (!seriale)
        return QStringLiteral("non e' una porta seriale");
    if (std::optional<QString> errore = seriale->Riconfigura(baud, formato, flusso))
        return errore;
    if (connessioneA_) {
        connessioneA_->Baud = seriale->Velocita();
        connessioneA_->Formato = seriale->Formato();
        connessioneA_->Flusso = seriale->Flusso();
    }
    Nota(QStringLiteral("porta seriale: ") + QString::number(seriale->Velocita()) + u' ' + seriale->Formato()
         + QStringLiteral(", flusso ") + seriale->Flusso());
    emit LineeCambiate();
    emit Cambiata();
    return std::nullopt;
}

QString Sessione::McpLineeSeriali(std::optional<bool> dtr, std::optional<bool> rts)
{
    if (!trasportoA_)
        return Fallito(Esito::NonConnessa);
    TrasportoSeriale* seriale = Seriale();
    if (!seriale)
        return QStringLiteral("sessione %1: non e' una porta seriale").arg(id_);
    if (const std::optional<QString> errore = ImpostaLinee(dtr, rts))
        return QStringLiteral("sessione %1: linee non impostate: ").arg(id_) + *errore;
    QString errore;
    const int linee = seriale->Linee(errore);
    if (linee < 0)
        return QStringLiteral("sessione %1: linee di modem non disponibili: ").arg(id_) + errore;
    return QStringLiteral("ok: ") + TrasportoSeriale::Testo(linee);
}

QString Sessione::McpInviaBreak(int durataMs)
{
    if (!trasportoA_)
        return Fallito(Esito::NonConnessa);
    if (!Seriale())
        return QStringLiteral("sessione %1: non e' una porta seriale").arg(id_);
    if (const std::optional<QString> errore = InviaBreak(durataMs))
        return QStringLiteral("sessione %1: ").arg(id_) + *errore;
    return QStringLiteral("ok: BREAK di %1 ms").arg(durataMs);
}

QString Sessione::McpImpostaSeriale(std::optional<int> baud, std::optional<QString> formato,
                                    std::optional<QString> flusso)
{
    if (!trasportoA_)
        return Fallito(Esito::NonConnessa);
    TrasportoSeriale* seriale = Seriale();
    if (!seriale)
        return QStringLiteral("sessione %1: non e' una porta seriale").arg(id_);
    if (const std::optional<QString> errore = ImpostaSeriale(baud, formato, flusso))
        return QStringLiteral("sessione %1: ").arg(id_) + *errore;
    return QStringLiteral("ok: ") + QString::number(seriale->Velocita()) + u' ' + seriale->Formato()
           + QStringLiteral(" flusso=") + seriale->Flusso();
}

} // namespace Nivara
