#include "shell/sessionview/IndicatoriLinee.h"

#include "connections/record/Connessione.h"
#include "fonda/os/FLineaSeriale.h"
#include "shell/session/Sessione.h"
#include "transport/serial/FormatoSeriale.h"
#include "transport/serial/TrasportoSeriale.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace Nivara {

namespace {

using M = FONDA::FComandiModem;

const char* const NomiIngressi[] = {"CTS", "DSR", "DCD", "RI"};
const unsigned BitIngressi[] = {M::Cts, M::Dsr, M::Dcd, M::Ri};

// Lit: the line is up. Unknown: the device tells nothing of it.
void Tingi(QWidget* indicatore, std::optional<bool> acceso)
{
    indicatore->setProperty("acceso", acceso.value_or(false));
    indicatore->setEnabled(acceso.has_value());
    indicatore->setStyleSheet(acceso.value_or(false)
                                  ? QStringLiteral("color: white; background: #2e8b57; border-radius: 3px; "
                                                   "padding: 0 3px; font-weight: bold;")
                                  : QStringLiteral("color: palette(mid); padding: 0 3px;"));
}

} // namespace

IndicatoriLinee::IndicatoriLinee(Sessione& sessione, QWidget* parent) : QWidget(parent), sessione_(sessione)
{
    setObjectName(QStringLiteral("lineeSeriali"));
    auto* riga = new QHBoxLayout(this);
    riga->setContentsMargins(6, 0, 0, 0);
    riga->setSpacing(3);
    const auto uscita = [this, riga](const QString& nome) {
        auto* pulsante = new QToolButton();
        pulsante->setText(nome);
        pulsante->setObjectName(nome);
        pulsante->setAutoRaise(true);
        pulsante->setToolTip(QStringLiteral("Clic: alza o abbassa ") + nome);
        connect(pulsante, &QToolButton::clicked, this, [this, nome] { Cambia(nome); });
        riga->addWidget(pulsante);
        return pulsante;
    };
    dtr_ = uscita(QStringLiteral("DTR"));
    rts_ = uscita(QStringLiteral("RTS"));
    for (int i = 0; i < 4; ++i) {
        ingressi_[i] = new QLabel(QString::fromLatin1(NomiIngressi[i]));
        ingressi_[i]->setObjectName(QString::fromLatin1(NomiIngressi[i]));
        riga->addWidget(ingressi_[i]);
    }
    impostazioni_ = new QToolButton();
    impostazioni_->setObjectName(QStringLiteral("impostazioniSeriale"));
    impostazioni_->setAutoRaise(true);
    impostazioni_->setToolTip(QStringLiteral("Velocita', formato e flusso della porta; BREAK"));
    menu_ = new QMenu(this);
    connect(menu_, &QMenu::aboutToShow, this, [this] { RiempiMenu(); });
    connect(impostazioni_, &QToolButton::clicked, this, [this] { MostraMenu(); });
    riga->addWidget(impostazioni_);

    timer_ = new QTimer(this);
    timer_->setInterval(Intervallo);
    connect(timer_, &QTimer::timeout, this, [this] { Leggi(); });
    connect(&sessione_, &Sessione::Cambiata, this, [this] { Aggiorna(); });
    connect(&sessione_, &Sessione::LineeCambiate, this, [this] { Aggiorna(); });
    setVisible(false);
    Segna(-1);
}

void IndicatoriLinee::Aggiorna()
{
    TrasportoSeriale* seriale = sessione_.Seriale();
    if (!seriale) {
        timer_->stop();
        senzaLinee_ = false;
        setVisible(false);
        return;
    }
    impostazioni_->setText(QString::number(seriale->Velocita()) + u' ' + seriale->Formato()
                           + (seriale->Flusso() == FormatoSeriale::Flussi().first() ? QString()
                                                                                     : u' ' + seriale->Flusso()));
    setVisible(true);
    Leggi();
}

void IndicatoriLinee::showEvent(QShowEvent* evento)
{
    QWidget::showEvent(evento);
    Leggi();
}

void IndicatoriLinee::hideEvent(QHideEvent* evento)
{
    QWidget::hideEvent(evento);
    timer_->stop();
}

bool IndicatoriLinee::Legge() const
{
    return timer_->isActive();
}

void IndicatoriLinee::Leggi()
{
    TrasportoSeriale* seriale = sessione_.Seriale();
    if (!seriale || senzaLinee_) {
        timer_->stop();
        return;
    }
    QString errore;
    const int linee = seriale->Linee(errore);
    if (linee < 0) {
        // Nothing will change on a device that tells no lines: no more reading until the next connection.
        senzaLinee_ = true;
        timer_->stop();
        setToolTip(QStringLiteral("la porta non dice lo stato delle linee: ") + errore);
    } else {
        setToolTip(QString());
        if (isVisible() && !timer_->isActive())
            timer_->start();
    }
    Segna(linee);
}

void IndicatoriLinee::Segna(int linee)
{
    linee_ = linee;
    const auto stato = [linee](unsigned bit) -> std::optional<bool> {
        if (linee < 0)
            return std::nullopt;
        return (static_cast<unsigned>(linee) & bit) != 0;
    };
    Tingi(dtr_, stato(M::Dtr));
    Tingi(rts_, stato(M::Rts));
    // The outputs stay clickable: setting them may work where reading them does not.
    dtr_->setEnabled(true);
    rts_->setEnabled(true);
    for (int i = 0; i < 4; ++i)
        Tingi(ingressi_[i], stato(BitIngressi[i]));
}

bool IndicatoriLinee::Acceso(const QString& linea) const
{
    const QWidget* indicatore = Indicatore(linea);
    return indicatore && indicatore->property("acceso").toBool();
}

QWidget* IndicatoriLinee::Indicatore(const QString& linea) const
{
    return findChild<QWidget*>(linea);
}

void IndicatoriLinee::Esito(const QString& cosa, const std::optional<QString>& errore)
{
    if (errore)
        sessione_.Avviso(cosa + QStringLiteral(": ") + *errore);
}

void IndicatoriLinee::Cambia(const QString& linea)
{
    const unsigned bit = linea == QLatin1String("DTR") ? M::Dtr : M::Rts;
    // Raised when it is not known to be up.
    const bool alto = linee_ < 0 || !(static_cast<unsigned>(linee_) & bit);
    Esito(linea, bit == M::Dtr ? sessione_.ImpostaLinee(alto, std::nullopt) : sessione_.ImpostaLinee(std::nullopt, alto));
}

void IndicatoriLinee::InviaBreak()
{
    Esito(QStringLiteral("BREAK"), sessione_.InviaBreak(DurataBreak));
}

void IndicatoriLinee::Velocita(int baud)
{
    Esito(QStringLiteral("velocita'"), sessione_.ImpostaSeriale(baud, std::nullopt, std::nullopt));
}

void IndicatoriLinee::AltraVelocita()
{
    TrasportoSeriale* seriale = sessione_.Seriale();
    if (!seriale)
        return;
    bool scelta = false;
    const int baud = QInputDialog::getInt(window(), QStringLiteral("Velocita'"), QStringLiteral("Baud:"),
                                          seriale->Velocita(), 1, 100000000, 1, &scelta);
    if (scelta)
        Velocita(baud);
}

void IndicatoriLinee::Formato(const QString& formato)
{
    Esito(QStringLiteral("formato"), sessione_.ImpostaSeriale(std::nullopt, formato, std::nullopt));
}

void IndicatoriLinee::AltroFormato()
{
    TrasportoSeriale* seriale = sessione_.Seriale();
    if (!seriale)
        return;
    bool scelta = false;
    const QString formato = QInputDialog::getText(window(), QStringLiteral("Formato"),
                                                  QStringLiteral("Bit di dati (5-8), parita' (N E O M S), stop "
                                                                 "(1, 1.5, 2): 8N1, 7E1, 5N1.5"),
                                                  QLineEdit::Normal, seriale->Formato(), &scelta);
    if (scelta)
        Formato(formato);
}

void IndicatoriLinee::Flusso(const QString& flusso)
{
    Esito(QStringLiteral("flusso"), sessione_.ImpostaSeriale(std::nullopt, std::nullopt, flusso));
}

void IndicatoriLinee::MostraMenu()
{
    if (!sessione_.Seriale())
        return;
    menu_->popup(impostazioni_->mapToGlobal(QPoint(0, 0)), nullptr);
}

void IndicatoriLinee::RiempiMenu()
{
    menu_->clear();
    TrasportoSeriale* seriale = sessione_.Seriale();
    if (!seriale)
        return;
    QMenu* velocita = menu_->addMenu(QStringLiteral("Velocita'"));
    for (const QString& voce : Connessione::Velocita()) {
        QAction* azione = velocita->addAction(voce, this, [this, baud = voce.toInt()] { Velocita(baud); });
        azione->setCheckable(true);
        azione->setChecked(voce.toInt() == seriale->Velocita());
    }
    velocita->addSeparator();
    velocita->addAction(QStringLiteral("Altra velocita'\u2026"), this, [this] { AltraVelocita(); });
    QMenu* formato = menu_->addMenu(QStringLiteral("Formato"));
    for (const QString& voce : FormatoSeriale::Elenco()) {
        QAction* azione = formato->addAction(voce, this, [this, voce] { Formato(voce); });
        azione->setCheckable(true);
        azione->setChecked(voce == seriale->Formato());
    }
    formato->addSeparator();
    formato->addAction(QStringLiteral("Altro formato\u2026"), this, [this] { AltroFormato(); });
    QMenu* flusso = menu_->addMenu(QStringLiteral("Flusso"));
    for (const QString& voce : FormatoSeriale::Flussi()) {
        QAction* azione = flusso->addAction(voce, this, [this, voce] { Flusso(voce); });
        azione->setCheckable(true);
        azione->setChecked(voce == seriale->Flusso());
    }
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Invia BREAK"), this, [this] { InviaBreak(); })->setEnabled(!sessione_.BreakInCorso());
}

} // namespace Nivara
