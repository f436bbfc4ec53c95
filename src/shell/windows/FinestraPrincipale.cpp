#include "shell/windows/FinestraPrincipale.h"

#include "fonda/settings/FSettings.h"
#include "fonda/version/FVersioneProgramma.h"
#include "fui/dialogs/FDialog.h"
#include "fui/kit/FAva.h"
#include "fui/kit/FStyles.h"
#include "fui/log/FLog.h"
#include "fui/themes/FTheme.h"
#include "fui/window/FTitleBar.h"
#include "fui/window/FWindowMemory.h"
#include "shell/windows/ConfermaChiusura.h"
#include "shell/look/Marchio.h"
#include "shell/look/TemiColori.h"
#include "assistant/tools/McpServer.h"
#include "shell/macros/EsecuzioneMacro.h"
#include "shell/session/PreferenzeTerminale.h"
#include "shell/sessionview/SessioneTerminale.h"
#include "shell/windows/FinestraMcp.h"
#include "shell/windows/FinestraTerminale.h"
#include "terminal/view/FTerminaleVista.h"

#include <QAction>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace Nivara {

namespace {
// Section shared by the window memory and MemorizzaPosto, so both must use the same prefix to read
// and write the same keys.
const QString kPrefisso = QStringLiteral("finestra.principale");
const QString kColori = QStringLiteral("terminale.colori");

QString NomeMostrato(const SessioneTerminale& sessione)
{
    return sessione.Nome() ? *sessione.Nome() : sessione.TitoloAutomatico();
}

// A name shown as an item or tab text: "&" would otherwise mark an access key.
QString Letterale(QString testo)
{
    // "R&D" becomes "R&&D", which Qt draws as "R&D".
    return testo.replace(u'&', QStringLiteral("&&"));
}

// Only in this state do x(), y(), width() and height() describe the place the user gave the
// window; minimized, maximized and full screen geometry must not be stored or corrected.
bool Normale(const QWidget& finestra)
{
    return !(finestra.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}
} // namespace

FinestraPrincipale::FinestraPrincipale(FONDA::FSettings& settings, QWidget* parent)
    : QMainWindow(parent), settings_(settings), tabella_(this)
{
    // Before the menus, so that the assistant's item can show the server's state from the start.
    mcp_ = std::make_unique<FinestraMcp>(registro_, *this, settings_);

    schede_ = new QTabWidget(this);
    schede_->setObjectName(QStringLiteral("Schede"));
    schede_->setDocumentMode(true);
    schede_->setContentsMargins(0, 0, 0, 0);
    schede_->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    FUI::FStyles regole;
    regole.For(QStringLiteral("QTabBar::tab"))
        .Set(QStringLiteral("padding"), QStringLiteral("2px 10px 2px 10px"))
        .Set(QStringLiteral("min-height"), QStringLiteral("28px"))
        .Set(QStringLiteral("font-size"), QStringLiteral("13px"));
    regole.Apply(schede_->tabBar());

    intestazione_ = new QWidget(this);
    intestazione_->setObjectName(QStringLiteral("Intestazione"));
    rigaIntestazione_ = new QHBoxLayout(intestazione_);
    rigaIntestazione_->setContentsMargins(0, 0, 0, 0);
    FUI::FAva::Margin(intestazione_, 0, 0, 6, 0);

    setWindowTitle(QStringLiteral("NIVARA"));
    const QString icona = QStringLiteral(":/nivara.ico");
    setWindowIcon(QFile::exists(icona) ? QIcon(icona) : QIcon(QPixmap::fromImage(Marchio::LogoImmagine(256))));
    resize(Larghezza, Altezza);
    memoria_ = FUI::FWindowMemory::Remember(settings_, this, kPrefisso);
    if (!memoria_->PositionRestored())
        Centra();

    CostruisciTestata();

    connect(schede_, &QTabWidget::currentChanged, this, [this] { SchedaScelta(); });
    connect(schede_, &QTabWidget::tabBarDoubleClicked, this, [this](int indice) {
        if (auto* sessione = qobject_cast<SessioneTerminale*>(schede_->widget(indice)))
            Rinomina(sessione);
    });
    connect(schede_->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& dove) {
        if (auto* sessione = qobject_cast<SessioneTerminale*>(schede_->widget(schede_->tabBar()->tabAt(dove))))
            MenuScheda(sessione, schede_->tabBar()->mapToGlobal(dove));
    });

    AvviaServizi();
    NuovaSessione();
    AvviaVoce();

    connect(&AvvisoPreferenze::Istanza(), &AvvisoPreferenze::Cambiate, this, [this] { PreferenzeCambiate(); });
    connect(&FUI::FTheme::Events(), &FUI::FThemeEvents::DarkChanged, this, [this] {
        if (settings_.GetString(kColori, TemiColori::ComeLaFinestra).compare(TemiColori::ComeLaFinestra,
                                                                           Qt::CaseInsensitive) == 0)
            ApplicaColori();
    });
}

FinestraPrincipale::~FinestraPrincipale()
{
    // Nothing may call back into a window that is going away.
    FermaVoce();
    disconnect(schede_, nullptr, this, nullptr);
    const QList<SessioneTerminale*> sessioni = registro_.Tutte();
    for (SessioneTerminale* sessione : sessioni)
        disconnect(sessione, nullptr, this, nullptr);
    for (SessioneTerminale* sessione : sessioni) {
        if (FinestraTerminale* finestra = registro_.Riaggancia(sessione)) {
            disconnect(finestra, nullptr, this, nullptr);
            delete finestra; // gives the session back first
        }
    }
    for (SessioneTerminale* sessione : sessioni)
        registro_.Togli(sessione);
    qDeleteAll(sessioni);
}

QString FinestraPrincipale::Versione()
{
    return QString::fromLatin1(FONDA::FVersioneProgramma);
}

QString FinestraPrincipale::Produttore()
{
    return QStringLiteral("Nivara Lab");
}

// --- Sessions and tabs ---

SessioneTerminale* FinestraPrincipale::NuovaSessione(const std::optional<QString>& connessione)
{
    auto* sessione = new SessioneTerminale(settings_, connessione);
    connect(sessione, &SessioneTerminale::Cambiata, this, [this] { Titoli(); });
    connect(sessione, &SessioneTerminale::StaccaORiaggancia, this,
            [this](SessioneTerminale* s) { StaccaORiaggancia(s); });
    connect(sessione, &SessioneTerminale::Attivata, this, [this](SessioneTerminale* s) { Attivata(s); });
    connect(sessione, &SessioneTerminale::CarattereChiesto, this, [this](int passo) { Carattere(passo); });
    connect(sessione, &SessioneTerminale::Campanello, this,
            [this](SessioneTerminale* s) { SegnaScheda(s, QStringLiteral("campanello")); });
    connect(sessione, &SessioneTerminale::Attivita, this,
            [this](SessioneTerminale* s) { SegnaScheda(s, QStringLiteral("attivita")); });
    sessione->ImpostaTastiRiservati([this](const QKeyEvent& evento) { return TastoMacro(evento); });
    registro_.Aggiungi(sessione, sessione->Id());
    Aggancia(sessione);
    // The attempt runs off the UI thread: the new tab shows its seconds, a failure its notice.
    if (connessione)
        sessione->Nucleo().Avvia(*connessione);
    return sessione;
}

void FinestraPrincipale::Aggancia(SessioneTerminale* sessione)
{
    const QString titolo = NomeMostrato(*sessione);
    const int indice = schede_->addTab(sessione, Letterale(SessioneTerminale::TitoloBreve(titolo)));
    QTabBar* barra = schede_->tabBar();
    barra->setTabData(indice, titolo);
    barra->setTabToolTip(indice, QStringLiteral("Doppio clic per rinominare"));

    auto* croce = new QLabel(QStringLiteral("×"));
    auto* chiudi = FUI::FAva::ToolbarButton(croce, QStringLiteral("Chiude il terminale (Ctrl+Maiusc+W)"),
                                            [this, sessione] { ChiudiScheda(sessione); });
    chiudi->setObjectName(QStringLiteral("ChiudiScheda"));
    chiudi->SetPadding(QMargins(4, 0, 4, 0));
    chiudi->setFocusPolicy(Qt::NoFocus);
    barra->setTabButton(indice, QTabBar::RightSide, chiudi);

    schede_->setCurrentIndex(indice);
    Titoli();
}

void FinestraPrincipale::CambiaScheda(int passo)
{
    const int numero = schede_->count();
    if (numero < 2)
        return;
    schede_->setCurrentIndex(((schede_->currentIndex() + passo) % numero + numero) % numero);
}

bool FinestraPrincipale::TastoMacro(const QKeyEvent& evento) const
{
    if (!menuMacro_)
        return false;
    const QKeySequence tasto(evento.keyCombination());
    for (const QAction* voce : menuMacro_->actions())
        if (voce->isEnabled() && voce->shortcuts().contains(tasto))
            return true;
    return false;
}

void FinestraPrincipale::MenuScheda(SessioneTerminale* sessione, const QPoint& dove)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    tabella_.Riempi(menu, VociScheda(sessione));
    menu->popup(dove);
}

// The bar's parent tells where it is shown: it counts as shown here only while the header is its
// parent. A session without a bar gives false.
bool FinestraPrincipale::MostraBarraDi(const SessioneTerminale* sessione) const
{
    QWidget* barra = sessione->BarraComandi();
    return barra && barra->parentWidget() == intestazione_;
}

void FinestraPrincipale::VuotaIntestazione()
{
    while (QLayoutItem* elemento = rigaIntestazione_->takeAt(0)) {
        if (QWidget* barra = elemento->widget()) {
            // The bar belongs to its session, which may show it in another window next.
            barra->hide();
            barra->setParent(nullptr);
        }
        // takeAt hands over the layout item only; deleting it does not delete the bar, which has
        // just been taken out of the header.
        delete elemento;
    }
}

void FinestraPrincipale::MostraBarra(SessioneTerminale* sessione)
{
    QWidget* barra = sessione->BarraComandi();
    if (!barra)
        return;
    rigaIntestazione_->addWidget(barra, 0, Qt::AlignVCenter);
    // VuotaIntestazione hid the bar when it left the header, so adding it to the row is not enough
    // to make it visible.
    barra->show();
    FUI::FTitleBar::Interactive(barra);
}

void FinestraPrincipale::SchedaScelta()
{
    auto* sessione = qobject_cast<SessioneTerminale*>(schede_->currentWidget());
    if (!sessione || !registro_.Contiene(sessione)) {
        VuotaIntestazione();
        return;
    }
    if (!MostraBarraDi(sessione)) {
        VuotaIntestazione();
        MostraBarra(sessione);
    }
    registro_.ImpostaAttiva(sessione);
    SegnaScheda(sessione, QString());
    Titoli();
    QTimer::singleShot(0, sessione, [this, sessione] {
        if (schede_->currentWidget() == sessione)
            Fuoco(sessione);
    });
}

void FinestraPrincipale::Titoli()
{
    QTabBar* barra = schede_->tabBar();
    for (SessioneTerminale* sessione : registro_.Tutte()) {
        const int indice = schede_->indexOf(sessione);
        if (indice < 0)
            continue;
        const QString titolo = (sessione->TrasportoA() ? QStringLiteral("● ") : QString()) + NomeMostrato(*sessione);
        barra->setTabData(indice, titolo);
        const QString testo = Letterale(SessioneTerminale::TitoloBreve(titolo));
        if (schede_->tabText(indice) != testo)
            schede_->setTabText(indice, testo);
    }
    auto* scelta = qobject_cast<SessioneTerminale*>(schede_->currentWidget());
    if (scelta && registro_.Contiene(scelta))
        setWindowTitle("NIVARA - " + SessioneTerminale::TitoloBreve(NomeMostrato(*scelta)));
    else
        setWindowTitle(QStringLiteral("NIVARA"));
    tabella_.Segna(esadecimale_);
    tabella_.Segna(rigaComando_);
}

QString FinestraPrincipale::TitoloScheda(const SessioneTerminale* sessione) const
{
    const int indice = schede_->indexOf(const_cast<SessioneTerminale*>(sessione));
    // Read from the tab data, because the tab text has its "&" doubled.
    return indice < 0 ? QString() : schede_->tabBar()->tabData(indice).toString();
}

void FinestraPrincipale::Attivata(SessioneTerminale* sessione)
{
    if (!sessione || !registro_.ImpostaAttiva(sessione))
        return;
    tabella_.Segna(esadecimale_);
    tabella_.Segna(rigaComando_);
}

void FinestraPrincipale::Fuoco(SessioneTerminale* sessione)
{
    if (sessione && registro_.Contiene(sessione) && sessione->Vista())
        sessione->Vista()->setFocus(Qt::OtherFocusReason);
}

void FinestraPrincipale::TogliScheda(SessioneTerminale* sessione)
{
    const int indice = schede_->indexOf(sessione);
    if (indice < 0)
        return;
    // The header is emptied only when it shows this session's bar; removing a tab in the
    // background leaves the selected session's bar alone.
    if (MostraBarraDi(sessione))
        VuotaIntestazione();
    // removeTab does not delete the page and leaves its parent set, hence the hide and
    // setParent(nullptr) after it. If the selected tab goes, SchedaScelta runs from inside this
    // call for the next one.
    schede_->removeTab(indice);
    sessione->hide();
    sessione->setParent(nullptr);
}

void FinestraPrincipale::StaccaORiaggancia(SessioneTerminale* sessione)
{
    if (registro_.Staccata(sessione))
        Riaggancia(sessione);
    else
        Stacca(sessione);
}

void FinestraPrincipale::Stacca(SessioneTerminale* sessione)
{
    if (!sessione || schede_->indexOf(sessione) < 0)
        return;
    TogliScheda(sessione);

    auto* finestra = new FinestraTerminale(sessione, this);
    connect(finestra, &FinestraTerminale::Chiusa, this, [this](SessioneTerminale* s) { ChiudiSessione(s); });
    connect(finestra, &FinestraTerminale::Attivata, this, [this](SessioneTerminale* s) { Attivata(s); });
    registro_.Stacca(sessione, finestra);
    finestra->show();
    // What is typed next goes to the terminal just detached, as after a re-attach to the main window.
    finestra->raise();
    finestra->activateWindow();
    FUI::FLog::Info("[" + QString::number(sessione->Id()) + "] staccato in una finestra");

    if (schede_->count() > 0)
        SchedaScelta();
    else
        NuovaSessione();
}

void FinestraPrincipale::Riaggancia(SessioneTerminale* sessione)
{
    FinestraTerminale* finestra = registro_.Riaggancia(sessione);
    if (!finestra)
        return;
    disconnect(finestra, nullptr, this, nullptr);
    finestra->Rilascia();
    finestra->deleteLater();

    Aggancia(sessione);
    raise();
    activateWindow();
    FUI::FLog::Info("[" + QString::number(sessione->Id()) + "] riagganciato");
}

void FinestraPrincipale::RiagganciaTutti()
{
    // In creation order, so that the tabs come back in the order they were made.
    for (SessioneTerminale* sessione : QList<SessioneTerminale*>(registro_.Tutte()))
        if (registro_.Staccata(sessione))
            Riaggancia(sessione);
}

void FinestraPrincipale::ChiudiSessione(SessioneTerminale* sessione)
{
    if (!sessione || !registro_.Contiene(sessione))
        return;
    FinestraTerminale* finestra = registro_.Riaggancia(sessione);
    registro_.Togli(sessione);
    sessione->Termina();

    if (finestra) {
        disconnect(finestra, nullptr, this, nullptr);
        // Lets go of the session (closing the window unless it is already closing).
        finestra->Rilascia();
        finestra->deleteLater();
    }
    TogliScheda(sessione);
    disconnect(sessione, nullptr, this, nullptr);
    sessione->deleteLater();

    if (chiusura_ || schede_->count() > 0)
        SchedaScelta();
    else
        NuovaSessione();
}

QStringList FinestraPrincipale::ConnessioniVive() const
{
    QStringList nomi;
    for (const SessioneTerminale* sessione : registro_.Tutte())
        if (sessione->Connessa())
            nomi << NomeMostrato(*sessione);
    return nomi;
}

void FinestraPrincipale::ChiudiScheda(SessioneTerminale* sessione)
{
    if (!sessione || !registro_.Contiene(sessione))
        return;
    if (!sessione->Connessa() || !isVisible() ||
        !ConfermaChiusura::DaChiedere(settings_, {NomeMostrato(*sessione)})) {
        ChiudiSessione(sessione);
        return;
    }
    QPointer<SessioneTerminale> quale(sessione);
    ConfermaChiusura::Chiedi(this, settings_, {NomeMostrato(*sessione)}).Then([this, quale](bool chiudi) {
        // The session may have gone meanwhile (the window closed, the assistant closed it).
        if (chiudi && quale)
            ChiudiSessione(quale);
    });
}

void FinestraPrincipale::ChiudiSenzaChiedere()
{
    chiusuraConfermata_ = true;
    close();
}

void FinestraPrincipale::Rinomina(SessioneTerminale* sessione)
{
    if (!sessione || !registro_.Contiene(sessione))
        return;
    QWidget* sopra = this;
    if (FinestraTerminale* finestra = registro_.Finestra(sessione))
        sopra = finestra;
    QPointer<SessioneTerminale> quale(sessione);
    try {
        FUI::FDialog::Ask(sopra, QStringLiteral("Nome del terminale (vuoto: automatico)"), QStringLiteral("Rinomina"),
                          NomeMostrato(*sessione))
            .Then([this, quale](const std::optional<QString>& risposta) {
                if (!risposta || !quale || !registro_.Contiene(quale.data()))
                    return;
                RinominaSessione(*quale, *risposta);
                Fuoco(quale.data());
            });
    } catch (const std::exception& errore) {
        FUI::FLog::Warning("rinomina: " + QString::fromUtf8(errore.what()));
    }
}

void FinestraPrincipale::RinominaSessione(SessioneTerminale& sessione, const QString& nome)
{
    sessione.Rinomina(nome);
}

std::optional<QString> FinestraPrincipale::AvviaMacro(SessioneTerminale& sessione, const Macro& macro)
{
    return EsecuzioneMacro::Avvia(sessione, macro);
}

std::pair<SessioneTerminale*, std::optional<QString>> FinestraPrincipale::ApriPonte(const QString& a, const QString& b)
{
    SessioneTerminale* sessione = NuovaSessione();
    // Its errors are shown in the new session itself.
    std::optional<QString> errore = sessione->ApriPonte(a, b);
    return {sessione, std::move(errore)};
}

McpServer& FinestraPrincipale::ServerMcp() const
{
    return mcp_->Server();
}

// --- Place on the screen ---

void FinestraPrincipale::Centra()
{
    QScreen* schermo = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!schermo)
        return;
    // Qt works in device-independent units, so the scaling is already applied.
    const QRect area = schermo->availableGeometry();
    // In an area of 1920 × 1040 at 0,0 a window of 1100 × 700 goes to 410,170.
    move(area.x() + static_cast<int>((area.width() - width()) * 0.5),
         area.y() + static_cast<int>((area.height() - height()) * 0.5));
}

void FinestraPrincipale::DentroLoSchermo()
{
    if (!Normale(*this))
        return;
    QScreen* schermo = QGuiApplication::screenAt(frameGeometry().center());
    if (!schermo)
        schermo = QGuiApplication::primaryScreen();
    if (!schermo)
        return;
    const QRect area = schermo->availableGeometry();
    const bool troppoGrande = width() > area.width() * 0.9 || height() > area.height() * 0.9;
    const bool fuori = x() < area.x() || y() < area.y() || x() + width() > area.x() + area.width() + 8 ||
                       y() + height() > area.y() + area.height() + 8;
    // The screen's choice, not the user's: the stored size stays for the next start on a larger screen.
    memoria_->Fitting([&] {
        if (troppoGrande) {
            resize(std::min(static_cast<int>(std::lround(area.width() * 0.75)), Larghezza),
                   std::min(static_cast<int>(std::lround(area.height() * 0.75)), Altezza));
            Centra();
        } else if (fuori) {
            Centra();
        }
    });
}

void FinestraPrincipale::MemorizzaPosto()
{
    if (Normale(*this)) {
        settings_.Change(kPrefisso + ".x", x());
        settings_.Change(kPrefisso + ".y", y());
        if (!memoria_->SizeFitted()) {
            settings_.Change(kPrefisso + ".width", width());
            settings_.Change(kPrefisso + ".height", height());
        }
    }
    // The window memory writes this one as the window hides; written now, the one save on close has it.
    settings_.Change(kPrefisso + ".maximized", isMaximized());
}

// --- Window events ---

void FinestraPrincipale::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Show events also come when the window is restored after being minimized; the steps below
    // belong to the first one only.
    if (aperta_)
        return;
    aperta_ = true;
    // Written before anything moves the window, so that the section keeps the order position, then size.
    MemorizzaPosto();
    DentroLoSchermo();
    DopoApertura();
}

void FinestraPrincipale::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow())
        return;
    auto* sessione = qobject_cast<SessioneTerminale*>(schede_->currentWidget());
    if (sessione && registro_.Contiene(sessione))
        Attivata(sessione);
}

void FinestraPrincipale::closeEvent(QCloseEvent* event)
{
    if (chiusura_) {
        event->accept();
        return;
    }
    const QStringList vive = ConnessioniVive();
    if (!chiusuraConfermata_ && isVisible() && ConfermaChiusura::DaChiedere(settings_, vive)) {
        event->ignore();
        if (!domandaAperta_) {
            domandaAperta_ = true;
            QPointer<FinestraPrincipale> io(this);
            ConfermaChiusura::Chiedi(this, settings_, vive).Then([io](bool chiudi) {
                if (!io)
                    return;
                io->domandaAperta_ = false;
                if (chiudi)
                    io->ChiudiSenzaChiedere();
            });
        }
        return;
    }
    chiusura_ = true;
    MemorizzaPosto();
    FermaServizi();
    FermaVoce();
    // Their Chiusa ends their sessions.
    std::vector<FinestraTerminale*> finestre;
    for (const auto& [sessione, finestra] : registro_.Staccate())
        finestre.push_back(finestra);
    for (FinestraTerminale* finestra : finestre)
        finestra->ChiudiSenzaChiedere();
    for (SessioneTerminale* sessione : QList<SessioneTerminale*>(registro_.Tutte()))
        sessione->Termina();
    try {
        settings_.Save();
    } catch (const std::exception& e) {
        FUI::FLog::Error("impostazioni non salvate", e);
    }
    event->accept();
}

} // namespace Nivara
