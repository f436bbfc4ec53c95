#include "shell/session/Sessione.h"

#include "assistant/tools/CartelleLavoro.h"
#include "fui/log/FLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Nivara {

using FUI::FLog;

std::optional<QString> Sessione::AvviaRegistro(RegistroSessione::Formato formato, bool orari)
{
    return AvviaRegistro(connessioneA_ ? connessioneA_->Nome : TitoloAutomatico(), formato, orari);
}

std::optional<QString> Sessione::AvviaRegistro(const QString& nome, RegistroSessione::Formato formato, bool orari)
{
    FermaRegistro();
    QString errore;
    // On the writer's thread, which the session ends before it goes: told on the session's own.
    auto guasto = [this](const QString& percorso, const QString& motivo) {
        QMetaObject::invokeMethod(
            this, [this, percorso, motivo] { RegistroGuasto(percorso, motivo); }, Qt::QueuedConnection);
    };
    std::unique_ptr<RegistroSessione> registro =
        RegistroSessione::Apri(CartelleLavoro::Registri(settings_), nome, formato, orari,
                               QDateTime::currentDateTime(), guasto, errore);
    if (!registro) {
        Avviso(errore);
        FLog::Error(QStringLiteral("[%1] ").arg(id_) + errore);
        return errore;
    }
    {
        std::lock_guard guardia(bloccoRegistro_);
        registro_ = std::move(registro);
        registrando_.store(true);
    }
    registroAutomatico_ = false;
    FLog::Info(QStringLiteral("[%1] registro (").arg(id_) + RegistroSessione::NomeFormato(formato) +
               QStringLiteral(") in ") + registro_->Percorso());
    emit RegistroCambiato();
    emit Cambiata(); // the menus follow
    return std::nullopt;
}

std::optional<std::int64_t> Sessione::FermaRegistro()
{
    std::shared_ptr<RegistroSessione> registro;
    {
        std::lock_guard guardia(bloccoRegistro_);
        registrando_.store(false);
        registro = std::move(registro_);
    }
    registroAutomatico_ = false;
    if (!registro)
        return std::nullopt;
    const std::int64_t byte = registro->Chiudi();
    FLog::Info(QStringLiteral("[%1] registro chiuso: ").arg(id_) + registro->Percorso() +
               QStringLiteral(" (%1 byte)").arg(byte));
    emit RegistroCambiato();
    emit Cambiata(); // the menus follow
    return byte;
}

QString Sessione::FileRegistro() const
{
    std::lock_guard guardia(bloccoRegistro_);
    return registro_ ? registro_->Percorso() : QString();
}

QString Sessione::McpRegistra(bool attivo, const QString& formato, bool orari)
{
    if (!attivo) {
        const std::optional<std::int64_t> byte = FermaRegistro();
        if (!byte)
            return QStringLiteral("sessione %1: nessun registro in corso").arg(id_);
        return QStringLiteral("ok: registro chiuso (%1 byte)").arg(*byte);
    }
    const std::optional<RegistroSessione::Formato> scelto = RegistroSessione::FormatoDa(formato);
    if (!scelto)
        return QStringLiteral("formato non valido: ") + formato + QStringLiteral(" (testo, grezzo o esadecimale)");
    if (const std::optional<QString> errore = AvviaRegistro(*scelto, orari))
        return *errore;
    return QStringLiteral("ok: registro in ") + FileRegistro();
}

void Sessione::ImpostaOrariRighe(bool orari)
{
    if (orariRighe_ == orari)
        return;
    orariRighe_ = orari;
    emit Cambiata();
}

void Sessione::Registra(const char* dati, qsizetype numero, bool inviati)
{
    std::lock_guard guardia(bloccoRegistro_);
    if (!registro_)
        return;
    if (inviati)
        registro_->Inviati(dati, numero);
    else
        registro_->Ricevuti(dati, numero);
}

void Sessione::RegistroAutomatico(const Connessione& record)
{
    const std::optional<RegistroSessione::Formato> formato = RegistroSessione::FormatoDa(record.Registro);
    if (!formato || registro_)
        return;
    // Before the connection is the session's: named after the record it opens.
    if (!AvviaRegistro(record.Nome, *formato, record.Orari))
        registroAutomatico_ = true;
}

void Sessione::RegistroFallito()
{
    // A log the record started for a connection that never came holds nothing: it does not stay behind.
    if (!registroAutomatico_ || !registro_)
        return;
    const QString percorso = registro_->Percorso();
    if (FermaRegistro().value_or(1) == 0)
        QFile::remove(percorso);
}

void Sessione::RegistroGuasto(const QString& percorso, const QString& motivo)
{
    // Only the log that failed: one started since then goes on.
    if (!registro_ || registro_->Percorso() != percorso)
        return;
    const QString file = QFileInfo(registro_->Percorso()).fileName();
    FermaRegistro();
    const QString testo = motivo + QStringLiteral(" (") + file + u')';
    FLog::Warning(QStringLiteral("[%1] ").arg(id_) + testo);
    Stato(testo);
}

} // namespace Nivara
