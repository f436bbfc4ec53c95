// A file sent or received over the session's connection: the transfer takes the received bytes from the
// terminal while it runs and writes through the connection's send queue.

#include "shell/session/Sessione.h"

#include "assistant/tools/CartelleLavoro.h"
#include "assistant/tools/RispostaAttesa.h"
#include "fonda/settings/FSettings.h"
#include "fui/log/FLog.h"
#include "transport/contract/CodaInvio.h"

#include <QFileInfo>

#include <cstring>

namespace Nivara {

using FUI::FLog;

namespace {

// What comes from the far end before the receiving child runs is kept up to this, then dropped (the
// protocol asks again).
constexpr qsizetype LimitePrima = 1024 * 1024;

QString Descrizione(const TrasferimentoFile& t)
{
    const TrasferimentoFile::Richiesta& r = t.Dati();
    return (r.Invia ? QStringLiteral("invio ") : QStringLiteral("ricezione ")) + r.Protocollo
           + (t.Nome().isEmpty() ? QString() : QStringLiteral(" di ") + t.Nome());
}

} // namespace

std::optional<QString> Sessione::AvviaTrasferimento(const TrasferimentoFile::Richiesta& richiesta)
{
    if (!trasportoA_ || !connessioneA_ || !cancelloA_)
        return Fallito(Esito::NonConnessa);
    if (trasportoB_)
        return Fallito(Esito::Ponte);
    {
        std::lock_guard guardia(bloccoFile_);
        if (file_)
            return QStringLiteral("sessione %1: un trasferimento e' gia' in corso").arg(id_);
    }
    const std::shared_ptr<Cancello> cancello = cancelloA_;
    // The child's output as it comes, unchanged: no Enter translation, no echo.
    auto manda = [cancello](const QByteArray& dati) {
        CodaInvio* coda = cancello->Coda.get();
        if (!coda || cancello->Finita.load(std::memory_order_acquire))
            return TrasferimentoFile::Invio::Fallito;
        switch (coda->Metti(dati)) {
        case CodaInvio::Esito::Accodati:
            return TrasferimentoFile::Invio::Mandato;
        case CodaInvio::Esito::Piena:
            return TrasferimentoFile::Invio::Pieno;
        case CodaInvio::Esito::Fallita:
        case CodaInvio::Esito::Ferma:
            break;
        }
        return TrasferimentoFile::Invio::Fallito;
    };
    // The session outlives the transfer's thread (it is joined before the session goes).
    auto fine = [this] { QMetaObject::invokeMethod(this, [this] { FineTrasferimento(); }, Qt::QueuedConnection); };
    auto trasferimento = std::make_shared<TrasferimentoFile>(richiesta, manda, fine);
    const bool devia = TrasferimentoFile::Devia(richiesta);
    {
        // Taken before the child starts, so that none of its far end's answers reach the terminal.
        std::lock_guard guardia(bloccoFile_);
        file_ = trasferimento;
        if (devia)
            deviato_.store(true, std::memory_order_release);
        if (const std::optional<QString> errore = trasferimento->Avvia()) {
            file_.reset();
            deviato_.store(primaDelFile_.has_value(), std::memory_order_release);
            return errore;
        }
        if (primaDelFile_) {
            if (!primaDelFile_->isEmpty())
                trasferimento->Ricevi(primaDelFile_->constData(), static_cast<int>(primaDelFile_->size()));
            primaDelFile_.reset();
        }
    }
    FLog::Info(QStringLiteral("[%1] file: ").arg(id_) + Descrizione(*trasferimento) + QStringLiteral(" (")
               + richiesta.Percorso + u')');
    Stato(Descrizione(*trasferimento) + QStringLiteral(" in corso"));
    emit TrasferimentoIniziato();
    return std::nullopt;
}

std::shared_ptr<TrasferimentoFile> Sessione::Trasferimento() const
{
    std::lock_guard guardia(bloccoFile_);
    return file_ ? file_ : ultimoFile_;
}

bool Sessione::TrasferimentoInCorso() const
{
    std::lock_guard guardia(bloccoFile_);
    return file_ != nullptr;
}

void Sessione::AnnullaTrasferimento()
{
    std::lock_guard guardia(bloccoFile_);
    if (file_)
        file_->Annulla();
}

QString Sessione::CartellaRicezione() const
{
    const QString scelta = settings_.GetString(QStringLiteral("trasferimento.cartella"), QString());
    return scelta.isEmpty() ? CartelleLavoro::Assistente(settings_) : scelta;
}

int Sessione::Devia(const char* dati, int numero)
{
    std::lock_guard guardia(bloccoFile_);
    if (file_ && TrasferimentoFile::Devia(file_->Dati()) && !file_->Finito()) {
        file_->Ricevi(dati, numero);
        return 0;
    }
    if (primaDelFile_) {
        if (primaDelFile_->size() + numero <= LimitePrima)
            primaDelFile_->append(dati, numero);
        return 0;
    }
    return numero;
}

int Sessione::Zmodem(const char* dati, int numero)
{
    // Only an open connection (a bridge never reaches here) with no transfer running.
    std::lock_guard guardia(bloccoFile_);
    if (file_ || primaDelFile_ || !connessa_.load())
        return numero;
    // The header's CAN; its two stars may have ended the chunk before (and been shown already).
    const QByteArray pezzo = QByteArray::fromRawData(dati, numero);
    qsizetype can = pezzo.indexOf("**\x18" "B00");
    can = can >= 0 ? can + 2 : pezzo.indexOf("\x18" "B00");
    const qsizetype inizio = std::max<qsizetype>(0, can - 2);
    primaDelFile_ = QByteArray("**\x18" "B00") + pezzo.mid(can + 4);
    deviato_.store(true, std::memory_order_release);
    QMetaObject::invokeMethod(this, [this] { AvviaZmodem(); }, Qt::QueuedConnection);
    return static_cast<int>(inizio);
}

void Sessione::AvviaZmodem()
{
    {
        std::lock_guard guardia(bloccoFile_);
        if (!primaDelFile_)
            return;
    }
    TrasferimentoFile::Richiesta richiesta;
    richiesta.Invia = false;
    richiesta.Protocollo = QStringLiteral("zmodem");
    richiesta.Percorso = CartellaRicezione();
    CartelleLavoro::Consentito(richiesta.Percorso, richiesta.Percorso, true); // makes the folder when missing
    std::optional<QString> errore = AvviaTrasferimento(richiesta);
    if (!errore)
        return;
    {
        std::lock_guard guardia(bloccoFile_);
        primaDelFile_.reset();
        deviato_.store(file_ != nullptr, std::memory_order_release);
    }
    // The far end waits for an answer that does not come: it is told to stop.
    if (cancelloA_ && cancelloA_->Coda)
        (void)cancelloA_->Coda->Metti(QByteArray(8, '\x18') + QByteArray(8, '\b'));
    Avviso(QStringLiteral("ricezione ZMODEM non avviata: ") + *errore);
}

void Sessione::FineTrasferimento()
{
    std::shared_ptr<TrasferimentoFile> finito;
    {
        std::lock_guard guardia(bloccoFile_);
        if (!file_ || !file_->Finito())
            return;
        finito = std::move(file_);
        ultimoFile_ = finito;
        deviato_.store(false, std::memory_order_release);
    }
    const QString esito = finito->Esito();
    const bool riuscito = esito.startsWith(QLatin1String("ok"));
    FLog::Info(QStringLiteral("[%1] file: ").arg(id_) + esito);
    if (riuscito) {
        Stato(esito.mid(4));
        Nota(esito.mid(4));
    } else {
        Avviso(esito);
    }
    if (const std::shared_ptr<RispostaAttesa> risposta = std::exchange(rispostaFile_, nullptr))
        risposta->Dai(esito);
    emit TrasferimentoFinito(esito);
}

void Sessione::FermaTrasferimento(bool avvisa)
{
    std::shared_ptr<TrasferimentoFile> corrente;
    {
        std::lock_guard guardia(bloccoFile_);
        if (file_)
            file_->Annulla(); // a write to the child in progress on the reading thread gives up
    }
    {
        std::lock_guard guardia(bloccoFile_);
        corrente = std::move(file_);
        primaDelFile_.reset();
        deviato_.store(false, std::memory_order_release);
        if (corrente)
            ultimoFile_ = corrente;
    }
    if (!corrente)
        return;
    // Waits for its thread: the child is killed and reaped, nothing of it writes any more.
    corrente.reset();
    std::shared_ptr<TrasferimentoFile> ultimo = Trasferimento();
    const QString esito = ultimo ? ultimo->Esito() : QStringLiteral("trasferimento annullato");
    if (const std::shared_ptr<RispostaAttesa> risposta = std::exchange(rispostaFile_, nullptr))
        risposta->Dai(esito);
    if (avvisa) {
        FLog::Info(QStringLiteral("[%1] file: ").arg(id_) + esito);
        emit TrasferimentoFinito(esito);
    }
}

std::shared_ptr<RispostaAttesa> Sessione::McpAvviaFile(bool invia, const QString& percorso, const QString& protocollo)
{
    auto risposta = std::make_shared<RispostaAttesa>();
    const CartelleLavoro::Esito ammesso =
        CartelleLavoro::Consentito(CartelleLavoro::Assistente(settings_), percorso, !invia);
    if (!ammesso.Percorso) {
        risposta->Dai(ammesso.Errore);
        return risposta;
    }
    TrasferimentoFile::Richiesta richiesta;
    richiesta.Invia = invia;
    richiesta.Protocollo = protocollo.isEmpty() ? QStringLiteral("zmodem") : protocollo;
    richiesta.Percorso = *ammesso.Percorso;
    if (const std::optional<QString> errore = AvviaTrasferimento(richiesta)) {
        risposta->Dai(*errore);
        return risposta;
    }
    rispostaFile_ = risposta;
    return risposta;
}

QString Sessione::StatoFile() const
{
    std::lock_guard guardia(bloccoFile_);
    if (!file_)
        return QString();
    return QStringLiteral("; trasferimento: ") + Descrizione(*file_)
           + QStringLiteral(", %1 byte finora").arg(file_->Byte());
}

QString Sessione::McpFileInCorso() const
{
    std::lock_guard guardia(bloccoFile_);
    if (file_)
        return file_->InCorso();
    return ultimoFile_ ? ultimoFile_->Esito() : QStringLiteral("nessun trasferimento");
}

} // namespace Nivara
