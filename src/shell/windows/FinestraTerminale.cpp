#include "shell/windows/FinestraTerminale.h"

#include "fui/kit/FAva.h"
#include "fui/logview/FLogWindow.h"
#include "fui/window/FTitleBar.h"
#include "shell/look/Marchio.h"
#include "shell/sessionview/SessioneTerminale.h"
#include "shell/windows/ConfermaChiusura.h"
#include "terminal/view/FTerminaleVista.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace Nivara {

namespace {
QString NomeMostrato(const SessioneTerminale& sessione)
{
    return sessione.Nome() ? *sessione.Nome() : sessione.TitoloAutomatico();
}
} // namespace

FinestraTerminale::FinestraTerminale(SessioneTerminale* sessione, QWidget* principale)
    : QWidget(nullptr), sessione_(sessione)
{
    const QSize base = principale ? principale->size() : QSize(LarghezzaMinima, AltezzaMinima);
    resize(std::max(LarghezzaMinima, static_cast<int>(base.width() * 0.8)),
           std::max(AltezzaMinima, static_cast<int>(base.height() * 0.8)));
    if (principale)
        setWindowIcon(principale->windowIcon());
    const QScreen* schermo = principale && principale->screen() ? principale->screen() : QGuiApplication::primaryScreen();
    if (schermo) {
        const QRect area = schermo->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }

    intestazione_ = new QWidget(this);
    auto* riga = new QHBoxLayout(intestazione_);
    riga->setContentsMargins(0, 0, 0, 0);
    riga->setAlignment(Qt::AlignVCenter);
    if (QWidget* barra = sessione_->BarraComandi()) {
        riga->addWidget(barra, 0, Qt::AlignVCenter);
        barra->show();
        FUI::FTitleBar::Interactive(barra);
    }

    contenuto_ = new QWidget(this);
    auto* dentro = new QVBoxLayout(contenuto_);
    dentro->setContentsMargins(0, 0, 0, 0);
    dentro->addWidget(sessione_);
    sessione_->show();

    titolo_ = new QLabel(this);
    titolo_->setObjectName(QStringLiteral("TitoloTerminale"));
    // Its text must not widen the window, and with it the terminal.
    titolo_->setSizePolicy(QSizePolicy::Ignored, titolo_->sizePolicy().verticalPolicy());
    // Own rules: the title area's style sheet would otherwise give the label its plain font.
    titolo_->setStyleSheet(QStringLiteral("QLabel { font-size: 14px; font-weight: 600; }"));
    titolo_->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    FUI::FAva::Margin(titolo_, 8, 0, 0, 0);

    QWidget* testata = Marchio::Testata(this, {Marchio::Logo(24), titolo_}, {intestazione_}, 40);
    auto* colonna = new QVBoxLayout(this);
    colonna->setContentsMargins(0, 0, 0, 0);
    colonna->setSpacing(0);
    colonna->addWidget(testata);
    colonna->addWidget(contenuto_, 1);

    sessione_->ImpostaStaccata(true);
    Titolo();
    cambiata_ = connect(sessione_, &SessioneTerminale::Cambiata, this, [this] { Titolo(); });
    Comandi();
}

// Must run before QWidget's destructor deletes the children. Lascia reads sessione_ even after
// Rilascia, so the session has to outlive this window.
FinestraTerminale::~FinestraTerminale()
{
    // The session belongs to the main window: it must not go down with this window.
    Lascia();
}

void FinestraTerminale::Comandi()
{
    // The same keys as the main window's: the Ctrl+Shift ones always, the plain F keys while the session is
    // not connected (a connected view claims them for the remote program), and the font keys.
    const auto tasto = [this](const QStringList& gesti, auto azione) {
        auto* voce = new QAction(this);
        FUI::FAva::HotKeys(voce, gesti);
        voce->setShortcutContext(Qt::WindowShortcut);
        connect(voce, &QAction::triggered, this, azione);
        addAction(voce);
    };
    tasto({QStringLiteral("Ctrl+Shift+F2"), QStringLiteral("F2")}, [this] { sessione_->ApriConnessioni(); });
    tasto({QStringLiteral("Ctrl+Shift+F5"), QStringLiteral("F5")}, [this] { sessione_->ConnettiOChiudi(); });
    tasto({QStringLiteral("Ctrl+Shift+F12"), QStringLiteral("F12")}, [this] { FUI::FLogWindow::Open(this); });
    tasto({QStringLiteral("Ctrl+="), QStringLiteral("Ctrl++")}, [this] { sessione_->ChiediCarattere(+1); });
    tasto({QStringLiteral("Ctrl+-")}, [this] { sessione_->ChiediCarattere(-1); });
    tasto({QStringLiteral("Ctrl+0")}, [this] { sessione_->ChiediCarattere(0); });
}

void FinestraTerminale::Titolo()
{
    const QString nome = SessioneTerminale::TitoloBreve(NomeMostrato(*sessione_));
    const QString numero = QString::number(sessione_->Id());
    setWindowTitle("NIVARA [" + numero + "] - " + nome);
    titolo_->setText("[" + numero + "]  " + nome);
}

void FinestraTerminale::Lascia()
{
    // The parent check makes a second call harmless and leaves the bar alone if another window has
    // adopted it meanwhile.
    if (QWidget* barra = sessione_->BarraComandi(); barra && barra->parentWidget() == intestazione_) {
        intestazione_->layout()->removeWidget(barra);
        barra->hide();
        barra->setParent(nullptr);
    }
    if (sessione_->parentWidget() == contenuto_) {
        contenuto_->layout()->removeWidget(sessione_);
        sessione_->hide();
        // Without a parent nothing in this window's tree deletes the session any more.
        sessione_->setParent(nullptr);
    }
}

SessioneTerminale* FinestraTerminale::Rilascia()
{
    // Set before close(), which runs closeEvent at once and would otherwise emit Chiusa.
    rilasciata_ = true;
    Lascia();
    sessione_->ImpostaStaccata(false);
    close();
    return sessione_;
}

void FinestraTerminale::showEvent(QShowEvent* evento)
{
    QWidget::showEvent(evento);
    if (aperta_)
        return;
    aperta_ = true;
    // Focus is set from the event loop, after the show has finished. The session may have been
    // released by then, hence the check inside.
    QTimer::singleShot(0, this, [this] {
        if (!rilasciata_ && sessione_->Vista())
            sessione_->Vista()->setFocus(Qt::OtherFocusReason);
    });
}

void FinestraTerminale::ChiudiSenzaChiedere()
{
    confermata_ = true;
    close();
}

void FinestraTerminale::closeEvent(QCloseEvent* evento)
{
    if (chiudendo_) {
        evento->accept();
        return;
    }
    // Closing by hand drops the window's live connection: as a tab's cross, it asks first.
    if (!rilasciata_ && !confermata_ && sessione_->Connessa()) {
        const QString nome = sessione_->Nome() ? *sessione_->Nome() : sessione_->TitoloAutomatico();
        if (ConfermaChiusura::DaChiedere(sessione_->Settings(), {nome})) {
            evento->ignore();
            if (chiedendo_)
                return;
            chiedendo_ = true;
            QPointer<FinestraTerminale> io(this);
            ConfermaChiusura::Chiedi(this, sessione_->Settings(), {nome}).Then([io](bool chiudi) {
                if (!io)
                    return;
                io->chiedendo_ = false;
                if (chiudi)
                    io->ChiudiSenzaChiedere();
            });
            return;
        }
    }
    chiudendo_ = true;
    disconnect(cambiata_);
    evento->accept();
    if (!rilasciata_)
        emit Chiusa(sessione_);
}

void FinestraTerminale::changeEvent(QEvent* evento)
{
    QWidget::changeEvent(evento);
    // ActivationChange comes on losing activation as well as on gaining it; isActiveWindow keeps
    // only the gain.
    if (evento->type() == QEvent::ActivationChange && isActiveWindow() && !rilasciata_ && !chiudendo_)
        emit Attivata(sessione_);
}

} // namespace Nivara
