// The session's side of the automatic reconnection: when a loss starts the waiting, what an attempt of it
// looks like, and how the end of an attempt is told to it.

#include "shell/session/Sessione.h"

#include "fui/log/FLog.h"
#include "shell/session/Riconnessione.h"

namespace Nivara {

using FUI::FLog;

bool Sessione::InRiconnessione() const
{
    return riconnessione_ && riconnessione_->Attiva();
}

Riconnessione& Sessione::RiconnessioneAutomatica()
{
    if (!riconnessione_)
        riconnessione_ = std::make_unique<Riconnessione>(
            [this](const Connessione& record) { Riprova(record); }, [this](const QString& testo) { Nota(testo); },
            [this](const QString& testo) { Stato(testo); });
    return *riconnessione_;
}

QString Sessione::TestoRiconnessione() const
{
    return riconnessione_ ? riconnessione_->Testo() : QString();
}

void Sessione::FermaRiconnessione()
{
    if (riconnessione_)
        riconnessione_->Ferma();
}

void Sessione::DopoPerdita(const Connessione& record)
{
    // A bridge's side, or a record that does not ask for it, stays lost.
    if (!record.Riconnetti || trasportoA_ || tentativo_)
        return;
    FLog::Info(QStringLiteral("[%1] \u00ab").arg(id_) + record.Nome + QStringLiteral("\u00bb: riconnessione automatica"));
    RiconnessioneAutomatica().Inizia(record);
    // The connect button reads Annulla meanwhile.
    emit Cambiata();
}

void Sessione::Riprova(const Connessione& record)
{
    riprova_ = true;
    const std::optional<QString> errore = Inizia(record, true);
    riprova_ = false;
    if (tentativo_)
        tentativo_->Riconnette = true;
    else if (errore)
        RiconnessioneAutomatica().Esito(false);
}

void Sessione::EsitoRiconnessione(const Tentativo& tentativo, bool riuscito)
{
    if (riuscito && tentativo.Record.Riconnetti)
        RiconnessioneAutomatica().Connessa(tentativo.Record);
    if (tentativo.Riconnette && riconnessione_)
        riconnessione_->Esito(riuscito);
}

std::optional<QString> Sessione::InviaByte(const QByteArray& dati)
{
    // Through the connection's send queue, as every send of the window: never a write on this thread.
    const Esito esito = MandaGrezzi(dati);
    if (esito != Esito::Mandato)
        return Fallito(esito);
    return std::nullopt;
}

} // namespace Nivara
