#include "shell/session/Riconnessione.h"

#include "connections/record/Tipi.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <algorithm>

namespace Nivara {

Riconnessione::Riconnessione(std::function<void(const Connessione&)> prova, std::function<void(const QString&)> nota,
                             std::function<void(const QString&)> stato, QObject* parent)
    : QObject(parent), prova_(std::move(prova)), nota_(std::move(nota)), stato_(std::move(stato))
{
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::CoarseTimer);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (Seriale())
            Controlla();
        else
            Scaduto();
    });
    orologio_.start();
}

Riconnessione::~Riconnessione() = default;

int Riconnessione::Attesa(int tentativo)
{
    if (tentativo < 1)
        return 1;
    if (tentativo > 5)
        return 30;
    return 1 << (tentativo - 1);
}

QString Riconnessione::NomeStabile(const QString& porta, const QString& cartella)
{
    const QString dispositivo = QFileInfo(porta).canonicalFilePath();
    if (dispositivo.isEmpty() || cartella.isEmpty())
        return QString();
    const QFileInfo informazioni(porta);
    // The record names the adapter by its stable name already.
    if (informazioni.isSymLink() && QDir(informazioni.absolutePath()) == QDir(cartella))
        return informazioni.absoluteFilePath();
    const QFileInfoList voci = QDir(cartella).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot,
                                                            QDir::Name);
    for (const QFileInfo& voce : voci)
        if (voce.isSymLink() && voce.canonicalFilePath() == dispositivo)
            return voce.absoluteFilePath();
    return QString();
}

bool Riconnessione::Seriale() const
{
    return Tipi::DiSeriale(record_.Tipo);
}

void Riconnessione::Connessa(const Connessione& record)
{
    if (!Tipi::DiSeriale(record.Tipo)) {
        nomeRecord_.clear();
        stabile_.clear();
        porta_.clear();
        return;
    }
    // Reopened through the stable name: the record's own port and the name stay what they were.
    if (record.Nome == nomeRecord_ && !stabile_.isEmpty() && record.Porta == stabile_)
        return;
    nomeRecord_ = record.Nome;
    porta_ = record.Porta;
    stabile_ = NomeStabile(record.Porta, cartellaById_);
}

void Riconnessione::Inizia(const Connessione& record)
{
    Ferma();
    record_ = record;
    numero_ = 0;
    falliti_ = 0;
    if (!Seriale()) {
        Programma();
        return;
    }
    // The ports taken at connect belong to this record only.
    if (porta_.isEmpty() || record.Nome != nomeRecord_) {
        porta_ = record.Porta;
        stabile_.clear();
    }
    fase_ = Fase::Attesa;
    prossima_ = 0;
    Guarda();
    timer_->setSingleShot(false);
    timer_->start(secondo_);
    const QString testo = QStringLiteral("riconnessione appena torna \u00ab") + porta_ + QStringLiteral("\u00bb\u2026");
    nota_(testo);
    stato_(testo);
    // Perhaps it is back already (a bounce shorter than the report of the loss).
    QTimer::singleShot(0, this, [this] { Controlla(); });
}

void Riconnessione::Ferma()
{
    fase_ = Fase::Spenta;
    timer_->stop();
    delete guardia_;
    guardia_ = nullptr;
}

void Riconnessione::Programma()
{
    ++numero_;
    const int secondi = Attesa(numero_);
    fase_ = Fase::Attesa;
    scadenza_ = orologio_.elapsed() + static_cast<qint64>(secondi) * secondo_;
    timer_->setSingleShot(true);
    timer_->start(secondi * secondo_);
    const QString testo = QStringLiteral("riconnessione fra %1 s\u2026").arg(secondi);
    nota_(testo);
    stato_(testo);
}

void Riconnessione::Scaduto()
{
    if (fase_ != Fase::Attesa)
        return;
    fase_ = Fase::Prova;
    prova_(record_);
}

QString Riconnessione::Presente() const
{
    if (!porta_.isEmpty() && QFileInfo::exists(porta_))
        return porta_;
    if (!stabile_.isEmpty() && QFileInfo::exists(stabile_))
        return stabile_;
    return QString();
}

void Riconnessione::Guarda()
{
    // The folders, not the files: a device that is gone cannot be watched, its folder can.
    QStringList cartelle;
    for (const QString& percorso : {porta_, stabile_})
        if (!percorso.isEmpty())
            cartelle << QFileInfo(percorso).absolutePath();
    cartelle.removeDuplicates();
    guardia_ = new QFileSystemWatcher(this);
    for (const QString& cartella : cartelle)
        if (QFileInfo(cartella).isDir())
            guardia_->addPath(cartella);
    connect(guardia_, &QFileSystemWatcher::directoryChanged, this, [this] { Controlla(); });
}

void Riconnessione::Controlla()
{
    if (fase_ != Fase::Attesa || orologio_.elapsed() < prossima_)
        return;
    const QString percorso = Presente();
    if (percorso.isEmpty()) {
        // Gone again: the next return is tried at once.
        falliti_ = 0;
        prossima_ = 0;
        // A folder made again (by-id appears with the first adapter) is watched from now on.
        if (guardia_ && guardia_->directories().isEmpty()) {
            delete guardia_;
            guardia_ = nullptr;
            Guarda();
        }
        return;
    }
    Connessione record = record_;
    record.Porta = percorso;
    ++numero_;
    fase_ = Fase::Prova;
    prova_(record);
}

void Riconnessione::Esito(bool riuscito)
{
    if (fase_ != Fase::Prova)
        return;
    if (riuscito) {
        Ferma();
        nota_(QStringLiteral("riconnesso"));
        return;
    }
    if (!Seriale()) {
        Programma();
        return;
    }
    // The device is there but does not open yet (its permissions being set, another program holding it):
    // tried again after growing waits, not once a second for ever.
    ++falliti_;
    fase_ = Fase::Attesa;
    prossima_ = orologio_.elapsed() + static_cast<qint64>(Attesa(falliti_)) * secondo_;
    const QString testo = QStringLiteral("riconnessione appena torna \u00ab") + porta_ + QStringLiteral("\u00bb\u2026");
    stato_(testo);
}

QString Riconnessione::Testo() const
{
    switch (fase_) {
    case Fase::Spenta:
        return QString();
    case Fase::Prova:
        return QStringLiteral("riconnessione: tentativo %1 in corso").arg(numero_);
    case Fase::Attesa:
        break;
    }
    if (Seriale())
        return QStringLiteral("riconnessione appena torna \u00ab") + porta_ + QStringLiteral("\u00bb (tentativo %1)")
                                                                                  .arg(numero_ + 1);
    const qint64 resto = std::max<qint64>(0, scadenza_ - orologio_.elapsed());
    const qint64 secondi = (resto + secondo_ - 1) / secondo_;
    return QStringLiteral("riconnessione fra %1 s (tentativo %2)").arg(secondi).arg(numero_);
}

} // namespace Nivara
