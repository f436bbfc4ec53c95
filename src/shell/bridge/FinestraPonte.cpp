/*
 * Shows a dialog for choosing two different saved connections and hands back their names
 * asynchronously. The static Apri creates the dialog, opens it and arranges its deletion; the
 * member Apri opens it without blocking and returns the pending result. ApriIlPonte checks the
 * choice, stores the pair and accepts. However the dialog ends, its finished signal completes the
 * result, which stays empty unless a valid pair was accepted.
 */
#include "shell/bridge/FinestraPonte.h"

#include "connections/record/Connessione.h"
#include "fonda/settings/FSettings.h"
#include "fui/dialogs/FDialog.h"
#include "shell/look/Marchio.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Nivara {

namespace {

QLabel* Lato(const QString& testo, const QString& colore)
{
    auto* etichetta = new QLabel(testo);
    etichetta->setStyleSheet(QStringLiteral("color: ") + colore + QStringLiteral(";"));
    return etichetta;
}

} // namespace

FinestraPonte::FinestraPonte(FONDA::FSettings& settings, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Nuovo ponte (sniffer) - NIVARA"));

    auto* spiegazione = new QLabel(QStringLiteral(
        "Quello che arriva da A va a B, e quello che arriva da B va ad A. Il terminale mostra il traffico in due "
        "colonne che avanzano insieme: A \u2192 B a sinistra, B \u2192 A a destra, con il tempo dal pacchetto prima. "
        "Le due connessioni devono essere salvate (Gestisci); per sniffare una linea seriale servono due porte."));
    spiegazione->setWordWrap(true);
    auto* velo = new QGraphicsOpacityEffect(spiegazione);
    velo->setOpacity(0.8);
    // The label takes ownership of the effect.
    spiegazione->setGraphicsEffect(velo);

    const QStringList nomi = Connessione::Nomi(settings);
    latoA_ = new QComboBox();
    latoA_->setObjectName(QStringLiteral("latoA"));
    latoA_->addItems(nomi);
    latoA_->setCurrentIndex(nomi.isEmpty() ? -1 : 0);
    latoB_ = new QComboBox();
    latoB_->setObjectName(QStringLiteral("latoB"));
    latoB_->addItems(nomi);
    // B starts on the second name so that the two sides differ from the outset. With a single
    // saved connection B stays unselected, and with none both do, which ApriIlPonte reports when
    // the user confirms.
    latoB_->setCurrentIndex(nomi.size() < 2 ? -1 : 1);

    auto* griglia = new QGridLayout();
    griglia->setHorizontalSpacing(8);
    griglia->setVerticalSpacing(6);
    griglia->setColumnMinimumWidth(0, 110);
    griglia->setColumnStretch(0, 0);
    griglia->setColumnStretch(1, 1);
    griglia->addWidget(Lato(QStringLiteral("Lato A"), QStringLiteral("#2F9E44")), 0, 0);
    griglia->addWidget(latoA_, 0, 1);
    griglia->addWidget(Lato(QStringLiteral("Lato B"), QStringLiteral("#AE3EC9")), 1, 0);
    griglia->addWidget(latoB_, 1, 1);

    errore_ = new QLabel();
    errore_->setObjectName(QStringLiteral("errore"));
    // Shows the message literally; the label's default would detect markup in the text.
    errore_->setTextFormat(Qt::PlainText);
    errore_->setStyleSheet(QStringLiteral("color: #c0392b;"));

    auto* apri = new QPushButton(QStringLiteral("Apri il ponte"));
    apri->setObjectName(QStringLiteral("apri"));
    apri->setDefault(true);
    Marchio::Principale(apri);
    auto* annulla = new QPushButton(QStringLiteral("Annulla"));
    annulla->setObjectName(QStringLiteral("annulla"));
    connect(apri, &QPushButton::clicked, this, [this] { ApriIlPonte(); });
    connect(annulla, &QPushButton::clicked, this, [this] { reject(); });
    auto* pulsanti = new QHBoxLayout();
    pulsanti->setSpacing(8);
    pulsanti->addStretch(1);
    pulsanti->addWidget(apri);
    pulsanti->addWidget(annulla);

    auto* pila = new QVBoxLayout(this);
    pila->setContentsMargins(14, 14, 14, 14);
    pila->setSpacing(10);
    pila->addWidget(spiegazione);
    pila->addLayout(griglia);
    pila->addWidget(errore_);
    pila->addLayout(pulsanti);

    // 520 wide, as high as the content needs there, and no handle to change either.
    const int larghezza = 520;
    // The wrapped explanation gets taller as the dialog gets narrower, so the height has to be
    // asked for at 520. This must come after everything has been added to the layout, or the fixed
    // size would miss the later rows.
    const int altezza = pila->hasHeightForWidth() ? pila->totalHeightForWidth(larghezza) : pila->totalSizeHint().height();
    setFixedSize(larghezza, altezza);
    setSizeGripEnabled(false);

    // QDialog emits finished on accept and on reject, including a close through the window's own
    // button, so cancelling completes the result too, with an empty optional.
    connect(this, &QDialog::finished, this, [this](int) { chiusa_.Complete(risultato_); });
}

FUI::FAsync<std::optional<std::pair<QString, QString>>> FinestraPonte::Apri(QWidget* control,
                                                                           FONDA::FSettings& settings)
{
    QWidget* owner = FUI::FDialog::Owner(control, "FinestraPonte");
    auto* finestra = new FinestraPonte(settings, owner);
    auto esito = finestra->Apri();
    // Deletion is deferred because the result is completed from the dialog's own finished signal,
    // while the dialog's code is still running.
    esito.Then([finestra](const std::optional<std::pair<QString, QString>>&) { finestra->deleteLater(); });
    return esito;
}

FUI::FAsync<std::optional<std::pair<QString, QString>>> FinestraPonte::Apri()
{
    // Modal without a nested event loop: the caller goes on, the result comes with the close.
    open();
    return chiusa_;
}

QString FinestraPonte::Errore() const
{
    return errore_->text();
}

void FinestraPonte::ApriIlPonte()
{
    const bool sceltaA = latoA_->currentIndex() >= 0;
    const bool sceltaB = latoB_->currentIndex() >= 0;
    // Names differing just in case, such as "Linea" and "linea", count as the same connection. The
    // comparison needs both sides chosen; otherwise two empty texts would be reported as equal
    // instead of as a missing choice.
    if (sceltaA && sceltaB && QString::compare(latoA_->currentText(), latoB_->currentText(), Qt::CaseInsensitive) == 0) {
        errore_->setText(QStringLiteral("A e B devono essere diverse"));
        return;
    }
    if (!sceltaA || !sceltaB) {
        errore_->setText(QStringLiteral("scegli le due connessioni"));
        return;
    }
    // Stored before accept(), which emits finished, whose handler reads this value; in the other
    // order the caller would receive an empty result.
    risultato_ = std::make_pair(latoA_->currentText(), latoB_->currentText());
    accept();
}

} // namespace Nivara
