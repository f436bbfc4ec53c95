// The session log as the user drives it: the dialog that starts one, its name in the status bar; and the
// times of the lines beside the text.

#include "shell/sessionview/SessioneTerminale.h"

#include "terminal/view/FTerminaleVista.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

namespace Nivara {

QLabel* SessioneTerminale::StatoRegistro()
{
    registroStato_ = new QLabel();
    registroStato_->setObjectName(QStringLiteral("StatoRegistro"));
    registroStato_->setTextFormat(Qt::PlainText);
    registroStato_->hide();
    connect(sessione_.get(), &Sessione::RegistroCambiato, registroStato_, [this] { MostraRegistro(); });
    return registroStato_;
}

void SessioneTerminale::MostraRegistro()
{
    const QString file = sessione_->FileRegistro();
    registroStato_->setVisible(!file.isEmpty());
    registroStato_->setText(file.isEmpty() ? QString() : QStringLiteral("registro: ") + QFileInfo(file).fileName());
    registroStato_->setToolTip(file);
}

void SessioneTerminale::ChiediRegistro()
{
    auto* dialogo = new QDialog(this);
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    dialogo->setObjectName(QStringLiteral("DialogoRegistro"));
    dialogo->setWindowTitle(QStringLiteral("Registra sessione"));
    auto* forma = new QFormLayout(dialogo);
    auto* formato = new QComboBox(dialogo);
    formato->setObjectName(QStringLiteral("FormatoRegistro"));
    formato->addItem(QStringLiteral("Testo (come lo schermo)"), QStringLiteral("testo"));
    formato->addItem(QStringLiteral("Grezzo (i byte ricevuti)"), QStringLiteral("grezzo"));
    formato->addItem(QStringLiteral("Esadecimale (RX e TX)"), QStringLiteral("esadecimale"));
    auto* orari = new QCheckBox(QStringLiteral("Orario su ogni riga"), dialogo);
    orari->setObjectName(QStringLiteral("OrariRegistro"));
    orari->setChecked(true);
    if (const std::optional<Connessione>& record = ConnessioneA()) {
        if (const auto scelto = RegistroSessione::FormatoDa(record->Registro))
            formato->setCurrentIndex(formato->findData(RegistroSessione::NomeFormato(*scelto)));
        orari->setChecked(record->Orari);
    }
    forma->addRow(QStringLiteral("Formato:"), formato);
    forma->addRow(QString(), orari);
    auto* pulsanti = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialogo);
    pulsanti->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Registra"));
    pulsanti->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annulla"));
    forma->addRow(pulsanti);
    connect(pulsanti, &QDialogButtonBox::accepted, dialogo, &QDialog::accept);
    connect(pulsanti, &QDialogButtonBox::rejected, dialogo, &QDialog::reject);
    connect(dialogo, &QDialog::accepted, this, [this, formato, orari] {
        const auto scelto = RegistroSessione::FormatoDa(formato->currentData().toString());
        if (scelto)
            (void)sessione_->AvviaRegistro(*scelto, orari->isChecked());
    });
    dialogo->open();
}

void SessioneTerminale::ImpostaOrariRighe(bool orari)
{
    sessione_->ImpostaOrariRighe(orari);
    vista_->ImpostaOrari(orari);
}

} // namespace Nivara
