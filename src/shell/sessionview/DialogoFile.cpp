#include "shell/sessionview/DialogoFile.h"

#include "assistant/tools/CartelleLavoro.h"
#include "fonda/settings/FSettings.h"
#include "shell/session/Sessione.h"
#include "shell/session/TrasferimentoFile.h"
#include "shell/sessionview/SessioneTerminale.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace Nivara {

namespace {

const QString ChiaveCartella = QStringLiteral("trasferimento.cartella");

QString Etichetta(const QString& protocollo)
{
    if (protocollo == QLatin1String("grezzo"))
        return QStringLiteral("Grezzo (i byte come sono)");
    if (protocollo == QLatin1String("xmodem"))
        return QStringLiteral("XMODEM");
    if (protocollo == QLatin1String("xmodem-1k"))
        return QStringLiteral("XMODEM-1K");
    return protocollo.toUpper();
}

} // namespace

DialogoFile::DialogoFile(SessioneTerminale& sessione, bool invia, QWidget* parent)
    : QDialog(parent), sessione_(sessione), invia_(invia)
{
    setWindowTitle(invia ? QStringLiteral("Invia file - NIVARA") : QStringLiteral("Ricevi file - NIVARA"));
    setObjectName(invia ? QStringLiteral("DialogoInviaFile") : QStringLiteral("DialogoRiceviFile"));
    percorso_ = new QLineEdit();
    percorso_->setObjectName(QStringLiteral("percorso"));
    percorso_->setMinimumWidth(360);
    if (!invia)
        percorso_->setText(sessione.Nucleo().CartellaRicezione());
    auto* sfoglia = new QPushButton(QStringLiteral("Sfoglia…"));
    sfoglia->setAutoDefault(false);
    connect(sfoglia, &QPushButton::clicked, this, [this] {
        const QString scelto =
            invia_ ? QFileDialog::getOpenFileName(this, QStringLiteral("File da inviare"), percorso_->text())
                   : QFileDialog::getExistingDirectory(this, QStringLiteral("Cartella dei file ricevuti"),
                                                       percorso_->text());
        if (!scelto.isEmpty())
            percorso_->setText(scelto);
    });
    auto* rigaPercorso = new QHBoxLayout();
    rigaPercorso->addWidget(percorso_, 1);
    rigaPercorso->addWidget(sfoglia);

    protocollo_ = new QComboBox();
    protocollo_->setObjectName(QStringLiteral("protocollo"));
    for (const QString& p : invia ? TrasferimentoFile::ProtocolliInvio : TrasferimentoFile::ProtocolliRicezione)
        protocollo_->addItem(Etichetta(p), p);
    protocollo_->setCurrentIndex(protocollo_->findData(QStringLiteral("zmodem")));

    auto* modulo = new QFormLayout();
    modulo->addRow(invia ? QStringLiteral("File") : QStringLiteral("Cartella"), rigaPercorso);
    modulo->addRow(QStringLiteral("Protocollo"), protocollo_);
    if (invia) {
        pausaCarattere_ = new QSpinBox();
        pausaCarattere_->setObjectName(QStringLiteral("pausaCarattere"));
        pausaCarattere_->setRange(0, 10000);
        pausaCarattere_->setSuffix(QStringLiteral(" ms"));
        pausaRiga_ = new QSpinBox();
        pausaRiga_->setObjectName(QStringLiteral("pausaRiga"));
        pausaRiga_->setRange(0, 60000);
        pausaRiga_->setSuffix(QStringLiteral(" ms"));
        modulo->addRow(QStringLiteral("Pausa dopo ogni carattere"), pausaCarattere_);
        modulo->addRow(QStringLiteral("Pausa dopo ogni riga"), pausaRiga_);
        const auto grezzo = [this] {
            const bool si = protocollo_->currentData().toString() == QLatin1String("grezzo");
            pausaCarattere_->setEnabled(si);
            pausaRiga_->setEnabled(si);
        };
        connect(protocollo_, &QComboBox::currentIndexChanged, this, grezzo);
        grezzo();
    }
    errore_ = new QLabel();
    errore_->setObjectName(QStringLiteral("errore"));
    errore_->setWordWrap(true);
    errore_->setStyleSheet(QStringLiteral("color: #c0392b;"));
    errore_->hide();

    auto* pulsanti = new QDialogButtonBox();
    auto* ok = pulsanti->addButton(invia ? QStringLiteral("Invia") : QStringLiteral("Ricevi"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("avvia"));
    ok->setDefault(true);
    pulsanti->addButton(QStringLiteral("Annulla"), QDialogButtonBox::RejectRole);
    connect(pulsanti, &QDialogButtonBox::accepted, this, [this] {
        if (const std::optional<QString> errore = Avvia()) {
            errore_->setText(*errore);
            errore_->show();
            return;
        }
        accept();
    });
    connect(pulsanti, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* colonna = new QVBoxLayout(this);
    colonna->addLayout(modulo);
    colonna->addWidget(errore_);
    colonna->addWidget(pulsanti);
}

void DialogoFile::Apri(SessioneTerminale& sessione, bool invia)
{
    auto* dialogo = new DialogoFile(sessione, invia, sessione.window());
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    dialogo->setWindowModality(Qt::WindowModal);
    dialogo->show();
}

std::optional<QString> DialogoFile::Avvia()
{
    TrasferimentoFile::Richiesta richiesta;
    richiesta.Invia = invia_;
    richiesta.Protocollo = protocollo_->currentData().toString();
    richiesta.Percorso = percorso_->text().trimmed();
    if (richiesta.Percorso.isEmpty())
        return invia_ ? QStringLiteral("scegliere il file da inviare") : QStringLiteral("scegliere la cartella");
    if (pausaCarattere_) {
        richiesta.PausaCarattere = pausaCarattere_->value();
        richiesta.PausaRiga = pausaRiga_->value();
    }
    Sessione& nucleo = sessione_.Nucleo();
    if (!invia_)
        CartelleLavoro::Consentito(richiesta.Percorso, richiesta.Percorso, true); // made when missing
    if (std::optional<QString> errore = nucleo.AvviaTrasferimento(richiesta))
        return errore;
    if (!invia_) {
        // The folder chosen is also where a ZMODEM send of the far end lands from now on.
        nucleo.Settings().Change(ChiaveCartella, richiesta.Percorso);
    }
    return std::nullopt;
}

DialogoAvanzamento::DialogoAvanzamento(Sessione& sessione, QWidget* parent) : QDialog(parent), sessione_(sessione)
{
    setObjectName(QStringLiteral("DialogoAvanzamento"));
    const std::shared_ptr<TrasferimentoFile> t = sessione.Trasferimento();
    const bool invia = t && t->Dati().Invia;
    setWindowTitle((invia ? QStringLiteral("Invio file - ") : QStringLiteral("Ricezione file - "))
                   + (t ? Etichetta(t->Dati().Protocollo) : QString()));
    nome_ = new QLabel();
    nome_->setObjectName(QStringLiteral("nome"));
    nome_->setTextFormat(Qt::PlainText);
    byte_ = new QLabel();
    byte_->setObjectName(QStringLiteral("byte"));
    velocita_ = new QLabel();
    velocita_->setObjectName(QStringLiteral("velocita"));
    rimasto_ = new QLabel();
    rimasto_->setObjectName(QStringLiteral("rimasto"));
    auto* modulo = new QFormLayout();
    modulo->addRow(QStringLiteral("File"), nome_);
    modulo->addRow(QStringLiteral("Byte"), byte_);
    modulo->addRow(QStringLiteral("Velocità"), velocita_);
    modulo->addRow(QStringLiteral("Tempo rimasto"), rimasto_);
    auto* annulla = new QPushButton(QStringLiteral("Annulla"));
    annulla->setObjectName(QStringLiteral("annulla"));
    connect(annulla, &QPushButton::clicked, this, [this] { sessione_.AnnullaTrasferimento(); });
    auto* pulsanti = new QHBoxLayout();
    pulsanti->addStretch(1);
    pulsanti->addWidget(annulla);
    auto* colonna = new QVBoxLayout(this);
    colonna->addLayout(modulo);
    colonna->addLayout(pulsanti);
    setMinimumWidth(380);

    timer_ = new QTimer(this);
    timer_->setInterval(250);
    connect(timer_, &QTimer::timeout, this, &DialogoAvanzamento::Aggiorna);
    timer_->start();
    connect(&sessione, &Sessione::TrasferimentoFinito, this, [this] { close(); });
    Aggiorna();
}

void DialogoAvanzamento::Aggiorna()
{
    const std::shared_ptr<TrasferimentoFile> t = sessione_.Trasferimento();
    if (!t)
        return;
    const QString nome = t->Nome();
    nome_->setText(nome.isEmpty() ? QStringLiteral("(nome non ancora noto)") : nome);
    const std::int64_t fatti = t->Byte();
    const std::int64_t totale = t->Totale();
    byte_->setText(totale >= 0 ? Sessione::Byte(fatti) + QStringLiteral(" di ") + Sessione::Byte(totale)
                               : Sessione::Byte(fatti));
    const std::int64_t ms = std::max<std::int64_t>(1, t->Millisecondi());
    const double alSecondo = static_cast<double>(fatti) * 1000.0 / static_cast<double>(ms);
    velocita_->setText(Sessione::Byte(static_cast<std::int64_t>(alSecondo)) + QStringLiteral("/s"));
    if (totale >= 0 && alSecondo > 0 && fatti > 0) {
        const std::int64_t secondi = static_cast<std::int64_t>(static_cast<double>(std::max<std::int64_t>(0, totale - fatti)) / alSecondo);
        rimasto_->setText(secondi >= 60 ? QStringLiteral("%1 min %2 s").arg(secondi / 60).arg(secondi % 60)
                                        : QStringLiteral("%1 s").arg(secondi));
    } else {
        rimasto_->setText(QStringLiteral("—"));
    }
}

} // namespace Nivara
