#include "terminal/view/FTerminaleVista.h"

#include "fui/dialogs/FClipboard.h"
#include "terminal/view/FTerminaleBarraRicerca.h"
#include "terminal/view/FTerminaleBarraScorrimento.h"
#include "terminal/view/FTerminaleScelta.h"

#include <QBackingStore>
#include <QBuffer>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QStyleHints>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>

namespace FONDA::RENDER {

namespace {

static_assert(FTerminaleVista::MargineDestro >= FTerminaleVista::Margine &&
              FTerminaleVista::MargineDestro >= FTerminaleBarraScorrimento::Larghezza);

// The Control key (on macOS the toolkit reports it as Meta; Command plays no part here).
bool ConCtrl(Qt::KeyboardModifiers m)
{
#ifdef Q_OS_MACOS
    return m.testFlag(Qt::MetaModifier);
#else
    return m.testFlag(Qt::ControlModifier);
#endif
}

bool ConShift(Qt::KeyboardModifiers m)
{
    return m.testFlag(Qt::ShiftModifier);
}

bool ConAlt(Qt::KeyboardModifiers m)
{
    return m.testFlag(Qt::AltModifier);
}

// Backtab maps to Tab as well; keyPressEvent tells the two apart by passing Shift for it.
std::optional<FTerminaleTasto> TastoSpeciale(int tasto)
{
    switch (tasto) {
    case Qt::Key_Backspace: return FTerminaleTasto::Indietro;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return FTerminaleTasto::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return FTerminaleTasto::Invio;
    case Qt::Key_Escape: return FTerminaleTasto::Esc;
    case Qt::Key_PageUp: return FTerminaleTasto::PagSu;
    case Qt::Key_PageDown: return FTerminaleTasto::PagGiu;
    case Qt::Key_End: return FTerminaleTasto::Fine;
    case Qt::Key_Home: return FTerminaleTasto::Inizio;
    case Qt::Key_Left: return FTerminaleTasto::Sinistra;
    case Qt::Key_Up: return FTerminaleTasto::Su;
    case Qt::Key_Right: return FTerminaleTasto::Destra;
    case Qt::Key_Down: return FTerminaleTasto::Giu;
    case Qt::Key_Insert: return FTerminaleTasto::Ins;
    case Qt::Key_Delete: return FTerminaleTasto::Canc;
    default: break;
    }
    // Counts on F1 to F12 being consecutive in both enumerations: Key_F5 lies 4 above Key_F1 and
    // gives the value 4 above FTerminaleTasto::F1.
    if (tasto >= Qt::Key_F1 && tasto <= Qt::Key_F12)
        return static_cast<FTerminaleTasto>(static_cast<int>(FTerminaleTasto::F1) + (tasto - Qt::Key_F1));
    return std::nullopt;
}

// The character a key gives with Ctrl ("" for none).
QString CarattereControllo(const QKeyEvent* e)
{
    const int tasto = e->key();
    // Derived from the key code rather than from the event's text, so the letter is lower case
    // whether or not Shift is held.
    if (tasto >= Qt::Key_A && tasto <= Qt::Key_Z)
        return QString(QChar(u'a' + (tasto - Qt::Key_A)));
    switch (tasto) {
    case Qt::Key_Space: return QStringLiteral(" ");
    case Qt::Key_2: return e->modifiers().testFlag(Qt::KeypadModifier) ? QString() : QStringLiteral("2");
    case Qt::Key_Slash: return e->modifiers().testFlag(Qt::KeypadModifier) ? QString() : QStringLiteral("/");
    case Qt::Key_BracketLeft: return QStringLiteral("[");
    case Qt::Key_Backslash: return QStringLiteral("\\");
    case Qt::Key_BracketRight: return QStringLiteral("]");
    default: return QString();
    }
}

std::int64_t Millisecondi()
{
    using namespace std::chrono;
    // The added 1 keeps a reading from being 0, the value by which inizioSincrono_ says that no
    // wait is running. The steady clock is not moved by changes to the system time.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

// The event that wakes the view when its model changed.
QEvent::Type TipoSveglia()
{
    static const QEvent::Type tipo = static_cast<QEvent::Type>(QEvent::registerEventType());
    return tipo;
}

// The event that, just after a frame, has the window system's wait of the next frame made at once.
QEvent::Type TipoPresa()
{
    static const QEvent::Type tipo = static_cast<QEvent::Type>(QEvent::registerEventType());
    return tipo;
}

} // namespace

struct FTerminaleVista::FSveglia {
    std::atomic<bool> Sporca{false};
    std::atomic<bool> SquilloInAttesa{false}; // a bell is posted and not yet taken: a flood of BELs costs one event
    std::mutex Blocco;
    QObject* Destinataria = nullptr; // cleared by the view's destructor, under Blocco
};

void FTerminaleVista::Avvisa(FSveglia& s)
{
    // One post per clean-to-stale change: a flood of chunks between two steps costs one event.
    if (s.Sporca.exchange(true))
        return;
    std::lock_guard guardia(s.Blocco);
    if (s.Destinataria)
        QCoreApplication::postEvent(s.Destinataria, new QEvent(TipoSveglia()));
}

void FTerminaleVista::Squilla(FSveglia& s)
{
    if (s.SquilloInAttesa.exchange(true))
        return;
    std::lock_guard guardia(s.Blocco);
    if (s.Destinataria)
        QCoreApplication::postEvent(s.Destinataria, new QEvent(TipoCampanello()));
}

FTerminaleVista::FTerminaleVista(int righeStorico, QWidget* parent)
    : FTerminaleVista(std::make_shared<FTerminale>(80, 24, righeStorico), parent)
{
    risposte_ = terminale_.Risposte.Aggiungi([this](FTerminale&, const QByteArray& byte) { Risposta(byte); });
}

FTerminaleVista::FTerminaleVista(std::shared_ptr<FTerminale> modello, QWidget* parent)
    : QWidget(parent), modello_(std::move(modello)), terminale_(*modello_), sveglia_(std::make_shared<FSveglia>())
{
    sveglia_->Destinataria = this;
    cambiato_ = terminale_.Cambiato.Aggiungi([s = sveglia_](FTerminale&) { Avvisa(*s); });
    campanello_ = terminale_.Campanello.Aggiungi([s = sveglia_](FTerminale&) { Squilla(*s); });
    lampo_.setObjectName(QStringLiteral("FTerminaleVista.lampo"));
    lampo_.setSingleShot(true);
    connect(&lampo_, &QTimer::timeout, this, [this] {
        inLampo_ = false;
        update();
    });
    modificheNascosta_ = terminale_.Modifiche.load(std::memory_order_acquire);
    timer_.setObjectName(QStringLiteral("FTerminaleVista.passo"));
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &FTerminaleVista::Passo);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAutoFillBackground(false);
    setMouseTracking(true); // motion without a button is reported in mode 1003
    setCursor(Qt::IBeamCursor);
    lampeggiatore_.setInterval(530);
    connect(&lampeggiatore_, &QTimer::timeout, this, &FTerminaleVista::BattitoCursore);
    barraScorrimento_ = new FTerminaleBarraScorrimento(*this);
}

FTerminaleVista::~FTerminaleVista()
{
    terminale_.Cambiato.Togli(cambiato_);
    terminale_.Campanello.Togli(campanello_);
    {
        // A subscriber already running on the feeding thread posts nothing from here on.
        std::lock_guard guardia(sveglia_->Blocco);
        sveglia_->Destinataria = nullptr;
    }
    if (risposte_)
        terminale_.Risposte.Togli(risposte_);
}

// --- Font and layout ---

void FTerminaleVista::Metrica() const
{
    caratteri_.Misura(famiglia_, corpo_, interlinea_);
}

void FTerminaleVista::ImpostaFamiglia(const QString& famiglia)
{
    if (famiglia == famiglia_)
        return;
    famiglia_ = famiglia;
    updateGeometry();
    if (isVisible())
        Disponi(size());
    Ridisegna();
}

void FTerminaleVista::ImpostaCorpo(double corpo)
{
    if (corpo == corpo_ || !std::isfinite(corpo) || corpo <= 0)
        return;
    corpo_ = corpo;
    updateGeometry();
    if (isVisible())
        Disponi(size());
    Ridisegna();
}

void FTerminaleVista::ImpostaInterlinea(double fattore)
{
    if (!std::isfinite(fattore))
        return;
    fattore = std::clamp(fattore, 1.0, 2.0);
    if (fattore == interlinea_)
        return;
    interlinea_ = fattore;
    updateGeometry();
    if (isVisible())
        Disponi(size());
    registro_.Dimentica();
    Ridisegna();
}

void FTerminaleVista::ImpostaStorico(int righe)
{
    if (std::max(righe, 0) == terminale_.MassimoStorico())
        return;
    {
        FTerminale::FPrecedenza lock(terminale_);
        terminale_.ImpostaMassimoStorico(righe);
        scorrimento_ = std::min(scorrimento_, terminale_.RigheStorico());
    }
    SceltaDa.Riga = -1; // its rows may be gone or moved
    registro_.Dimentica();
    Ridisegna();
}

void FTerminaleVista::ImpostaCursore(int codice, bool lampeggio)
{
    formaCursore_ = std::clamp(codice, 0, 6);
    lampeggio_ = lampeggio;
    RiavviaLampeggio();
}

void FTerminaleVista::RiavviaLampeggio()
{
    if (lampeggio_ && hasFocus())
        lampeggiatore_.start();
    else
        lampeggiatore_.stop();
    if (cursoreSpento_) {
        cursoreSpento_ = false;
        Ridisegna();
    }
}

void FTerminaleVista::BattitoCursore()
{
    int forma = 0;
    {
        FTerminale::FPrecedenza lock(terminale_);
        forma = terminale_.FormaCursore != 0 ? terminale_.FormaCursore : formaCursore_;
    }
    // Only a blinking shape goes dark; a steady one the program asked for stays lit.
    const bool spento = !cursoreSpento_ && forma % 2 == 1 && hasFocus();
    if (spento == cursoreSpento_)
        return;
    cursoreSpento_ = spento;
    Ridisegna();
}

bool FTerminaleVista::Lasciato(const QKeyEvent& e) const
{
    return (e.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && tastiLasciati_.contains(e.key());
}

double FTerminaleVista::LarghezzaCella() const
{
    Metrica();
    return caratteri_.LarghezzaCella();
}

double FTerminaleVista::AltezzaCella() const
{
    Metrica();
    return caratteri_.AltezzaCella();
}

QString FTerminaleVista::FamigliaUsata() const
{
    Metrica();
    return caratteri_.FamigliaUsata();
}

QSize FTerminaleVista::sizeHint() const
{
    Metrica();
    return QSize(static_cast<int>(std::ceil(caratteri_.LarghezzaCella() * 80 + Margine + MargineDestro)),
                 static_cast<int>(std::ceil(caratteri_.AltezzaCella() * 24 + 2 * Margine)));
}

void FTerminaleVista::Disponi(const QSize& dimensione)
{
    Metrica();
    int colonne = static_cast<int>(
        std::floor((dimensione.width() - Margine - MargineDestro - Colonnino()) / caratteri_.LarghezzaCella()));
    int righe = static_cast<int>(std::floor((dimensione.height() - 2 * Margine) / caratteri_.AltezzaCella()));
    if (colonne < 3)
        colonne = 2;
    if (righe < 2)
        righe = 1;
    {
        std::lock_guard lock(terminale_.Blocco);
        if (colonne == terminale_.Colonne() && righe == terminale_.Righe())
            return;
        terminale_.Ridimensiona(colonne, righe);
        scorrimento_ = std::min(scorrimento_, terminale_.RigheStorico());
    }
    Ridisegna();
    emit Ridimensionata(this, colonne, righe);
}

double FTerminaleVista::Colonnino() const
{
    if (!orari_)
        return 0;
    Metrica();
    // "HH:mm:ss.zzz" and a blank cell before the text.
    return 13 * caratteri_.LarghezzaCella();
}

void FTerminaleVista::ImpostaOrari(bool orari)
{
    if (orari_ == orari)
        return;
    orari_ = orari;
    registro_.Dimentica(); // every line moves: none is as it was drawn
    Disponi(size());
    Ridisegna();
}

void FTerminaleVista::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Disponi(size());
    barraScorrimento_->Disponi();
    if (barraRicerca_)
        barraRicerca_->Disponi();
}

void FTerminaleVista::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    Disponi(size());
    attiva_ = true;
    DaRidisegnare = true;
    // Posted even while a wake-up is pending: that one may have been dropped while the view was hidden.
    sveglia_->Sporca.store(true);
    QCoreApplication::postEvent(this, new QEvent(TipoSveglia()));
}

void FTerminaleVista::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    fotoPronta_ = false; // the frame it was for is not coming
    // A minimised window keeps its controls; only a control taken out of sight stops drawing.
    if (!e->spontaneous()) {
        attiva_ = false;
        timer_.stop();
        Nascosta();
        // A step that was due is not coming: the next change must wake the hidden view (its activity).
        sveglia_->Sporca.store(false);
        if (terminale_.Modifiche.load(std::memory_order_acquire) != modificheNascosta_)
            Avvisa(*sveglia_);
    }
}

// --- Redraw ---

void FTerminaleVista::Ridisegna()
{
    DaRidisegnare = true;
    Avvisa(*sveglia_);
}

int FTerminaleVista::Intervallo() const
{
    // One frame per display refresh; 60 Hz where the screen does not say.
    const QScreen* s = screen();
    const double hz = s ? s->refreshRate() : 0.0;
    if (!(hz >= 20.0 && hz <= 500.0))
        return 16;
    return std::max(2, static_cast<int>(std::floor(1000.0 / hz)));
}

void FTerminaleVista::Sveglia()
{
    if (!attiva_) {
        Fermo();
        return;
    }
    if (timer_.isActive())
        return; // stale stays set: no more posts until the step (or the next show) runs
    const std::int64_t trascorso = Millisecondi() - ultimoPasso_;
    const int intervallo = Intervallo();
    if (trascorso >= intervallo) {
        subito_ = true;
        Passo();
        subito_ = false;
    } else {
        timer_.start(static_cast<int>(intervallo - trascorso));
    }
}

void FTerminaleVista::Fermo()
{
    if (attivitaDetta_)
        return; // stale stays set: no more wake-ups until the view is shown again
    // Cleared before the count is read: a change from here on wakes the view again.
    sveglia_->Sporca.store(false);
    if (terminale_.Modifiche.load(std::memory_order_acquire) == modificheNascosta_)
        return; // the view's own state changed, not the model
    attivitaDetta_ = true;
    sveglia_->Sporca.store(true);
    emit Attivita(this);
}

void FTerminaleVista::Passo()
{
    timer_.stop();
    if (!attiva_)
        return;
    // Cleared before the model is read: a change after this point posts again.
    sveglia_->Sporca.store(false);
    ultimoPasso_ = Millisecondi();
    Batti();
    if (inizioSincrono_ != 0)
        timer_.start(Intervallo()); // synchronized output held: look again until it ends or times out
}

void FTerminaleVista::Batti()
{
    const std::uint64_t modifiche = terminale_.Modifiche.load(std::memory_order_acquire);
    if (modifiche == ultimaModifica_ && !DaRidisegnare)
        return;
    if (terminale_.Sincronizzato.load(std::memory_order_relaxed)) {
        const std::int64_t t = Millisecondi();
        if (inizioSincrono_ == 0)
            inizioSincrono_ = t;
        if (t - inizioSincrono_ < AttesaSincrona)
            return;
    }
    inizioSincrono_ = 0;
    // Taken here rather than in paintEvent: a grab of the window paints too, and must not swallow the
    // frame the screen is waiting for. The frame drawn next shows at least this state.
    ultimaModifica_ = modifiche;
    DaRidisegnare = false;

    // Only the lines that changed since they were drawn; output that scrolled moves the pixels instead.
    Metrica();
    const double h = caratteri_.AltezzaCella();
    // Pixels can be moved only by whole device pixels, and not under a frame still to come.
    const double hd = h * devicePixelRatioF();
    const bool spostabile = !inAttesa_ && std::abs(hd - std::round(hd)) < 1e-9;
    QRegion regione;
    bool tutto = false;
    int salita = 0;
    int righe = 0;
    {
        // One lock per frame: the lines to draw are copied along with the comparison that chose them, and
        // the frame is painted from that copy.
        FTerminale::FPrecedenza lock(terminale_);
        FDisegnoVista v = Stato(QRectF(rect()));
        const FTerminaleRegistro::FFirma firma = FTerminaleRegistro::Firma(terminale_, v, famiglia_, corpo_);
        righe = terminale_.Righe();
        if (spostabile) {
            salita = registro_.Salita(terminale_, v, firma);
            registro_.Sali(salita);
        }
        const std::vector<FTerminaleRegistro::FTratto> cambiate = registro_.Cambiate(terminale_, v, firma);
        tutto = static_cast<int>(cambiate.size()) == righe;
        const int colonne = terminale_.Colonne();
        const double w = caratteri_.LarghezzaCella();
        // Whole lines where a line shows more than its cells: the gutter of the line times, and the search's
        // highlights (a cell that arrives can make a match of cells that did not change).
        const bool intere = v.Sinistra > 0 || (v.Ricerca && v.Ricerca->Attiva());
        for (const FTerminaleRegistro::FTratto& c : cambiate) {
            const int alto = static_cast<int>(std::floor(Margine + c.Linea * h));
            const int basso = static_cast<int>(std::ceil(Margine + (c.Linea + 1) * h));
            // Only the cells that changed, and one more on each side for glyphs that reach past their cell:
            // the less is painted, the less the window system is handed (a typed key is a few cells).
            const int da = intere ? 0 : std::max(c.Da - 1, 0);
            const int a = intere ? colonne - 1 : std::min(c.A + 1, colonne - 1);
            const int sinistra = da == 0 ? 0 : static_cast<int>(std::floor(v.Margine + v.Sinistra + da * w));
            const int destra =
                a == colonne - 1 ? width() : static_cast<int>(std::ceil(v.Margine + v.Sinistra + (a + 1) * w));
            regione += QRect(sinistra, alto, destra - sinistra, basso - alto);
        }
        if (!tutto && !regione.isEmpty() && Presa())
            regione += PixelPresa(presa_);
        if (tutto || !regione.isEmpty()) {
            v.Regione = tutto ? QRegion(rect()) : regione;
            v.Esposta = QRectF(v.Regione.boundingRect());
            foto_.Prendi(terminale_, v, h);
            fotoPronta_ = true;
            fotoVista_ = v;
            fotoFirma_ = firma;
            fotoAltezza_ = h;
        }
    }
    // A step that found the view idle paints at once, before the scrollbar (which then comes with the next
    // pass): the data that woke it shows without waiting for another turn of the event loop.
    const bool subito = subito_;
    subito_ = false;
    if (!subito)
        barraScorrimento_->Aggiorna();
    if (salita > 0 && !tutto) {
        const int alto = static_cast<int>(std::floor(Margine));
        scroll(0, -static_cast<int>(std::lround(salita * h)),
               QRect(0, alto, width(), static_cast<int>(std::ceil(Margine + righe * h)) - alto));
        inAttesa_ = true;
    }
    if (tutto || !regione.isEmpty()) {
        inAttesa_ = true;
        const QRegion parte = tutto ? QRegion(rect()) : regione;
        if (subito)
            repaint(parte);
        else
            update(parte);
    }
    if (subito)
        barraScorrimento_->Aggiorna();
}

void FTerminaleVista::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    // Only a frame painted into the window's backing store is what the screen shows; a grab of the window
    // paints into an image of its own and must not count as drawn (that is always the safe answer).
    QBackingStore* store = backingStore();
    const bool schermo = store && p.paintEngine() && p.paintEngine()->paintDevice() == store->paintDevice();
    if (schermo && inPresa_ && e->region() == QRegion(PixelPresa(presa_)))
        return; // the pixel shows what it showed: it is handed over again for the wait alone
    if (schermo)
        inAttesa_ = false;
    if (!schermo || !DisegnaPronta(p, *e))
        Disegna(p, QRectF(e->rect()), e->region(), schermo);
    DisegnaSopra(p);
    if (schermo) {
        fotoPronta_ = false;
        if (Presa() && !presaInAttesa_ && !inPresa_) {
            presaInAttesa_ = true;
            QCoreApplication::postEvent(this, new QEvent(TipoPresa()));
        }
    }
}

bool FTerminaleVista::Presa()
{
    static const bool xcb = QGuiApplication::platformName() == QLatin1String("xcb");
    return xcb;
}

QRect FTerminaleVista::PixelPresa(int quale)
{
    // In the top margin, which no partial frame paints; apart, so that no scaling of the window makes them
    // share a device pixel.
    return QRect(quale * 3, 0, 1, 1);
}

void FTerminaleVista::Riprendi()
{
    presaInAttesa_ = false;
    if (!isVisible())
        return;
    // The X11 backing store shares its image with the X server and, before painting pixels it handed over
    // since its last wait, waits for the server (a round trip, 0.1 ms and more while the server is busy):
    // a typed key's frame paints the very cells the last one handed over. Here, just after a frame, one
    // pixel that frame carried is handed over again, which makes that wait now, while nothing waits for
    // it; the next frame carries the other pixel and paints at once. The two take turns.
    inPresa_ = true;
    repaint(PixelPresa(presa_));
    inPresa_ = false;
    presa_ ^= 1;
}

bool FTerminaleVista::DisegnaPronta(QPainter& p, const QPaintEvent& e)
{
    if (!fotoPronta_)
        return false;
    Metrica();
    // Anything the frame depends on that changed since the copy (scrolling, selection, focus, size, font)
    // needs a fresh one; so does a part to draw wider than what Batti asked for (an exposure).
    const FDisegnoVista& c = fotoVista_;
    if (c.Area != QRectF(rect()) || c.Scorrimento != scorrimento_ || c.SceltaDa.Riga != SceltaDa.Riga ||
        c.SceltaDa.Colonna != SceltaDa.Colonna || c.SceltaA.Riga != SceltaA.Riga ||
        c.SceltaA.Colonna != SceltaA.Colonna || c.Fuoco != hasFocus() || fotoFirma_.Famiglia != famiglia_ ||
        fotoFirma_.Corpo != corpo_ || fotoAltezza_ != caratteri_.AltezzaCella())
        return false;
    if (c.CursoreSpento != cursoreSpento_ || c.FormaPredefinita != formaCursore_)
        return false;
    FDisegnoVista v = c;
    v.Esposta = QRectF(e.rect());
    v.Regione = e.region();
    if (!foto_.Copre(v, fotoAltezza_))
        return false;
    v.Registro = &registro_;
    const int disegnate = pittore_.Disegna(p, foto_, v);
    registro_.Fine(fotoFirma_, disegnate == foto_.Righe);
    return true;
}

FDisegnoVista FTerminaleVista::Stato(const QRectF& esposta)
{
    if (terminale_.InAlternativo())
        scorrimento_ = 0;
    scorrimento_ = std::min(scorrimento_, terminale_.RigheStorico());
    FDisegnoVista v;
    v.Area = QRectF(rect());
    v.Esposta = esposta;
    v.Margine = Margine;
    v.Sinistra = Colonnino();
    v.Scorrimento = scorrimento_;
    v.SceltaDa = SceltaDa;
    v.SceltaA = SceltaA;
    v.Fuoco = hasFocus();
    v.FormaPredefinita = formaCursore_;
    v.CursoreSpento = cursoreSpento_;
    StatoRicerca(v);
    return v;
}

void FTerminaleVista::Disegna(QPainter& p, const QRectF& esposta, const QRegion& regione, bool schermo)
{
    Metrica();
    // Only the copy is taken under the lock: the thread feeding the model does not wait for the glyphs.
    FDisegnoVista v;
    FTerminaleRegistro::FFirma firma;
    fotoPronta_ = false; // foto_ is taken over
    {
        FTerminale::FPrecedenza lock(terminale_);
        v = Stato(esposta);
        v.Regione = regione;
        foto_.Prendi(terminale_, v, caratteri_.AltezzaCella());
        // Taken under the same lock as the copy, so that both describe one state of the model.
        if (schermo)
            firma = FTerminaleRegistro::Firma(terminale_, v, famiglia_, corpo_);
    }
    // Only screen frames reach the register. Recording a grab would mark lines as drawn that the
    // screen has not shown.
    if (schermo)
        v.Registro = &registro_;
    const int disegnate = pittore_.Disegna(p, foto_, v);
    if (schermo)
        registro_.Fine(firma, disegnate == foto_.Righe);
}

void FTerminaleVista::Render(QPainter& p)
{
    Disegna(p, QRectF(rect()), QRegion(), false);
}

QImage FTerminaleVista::Immagine(qreal scala)
{
    if (!(scala > 0) || !std::isfinite(scala))
        scala = 1.0;
    const int w = static_cast<int>(std::ceil(width() * scala));
    const int h = static_cast<int>(std::ceil(height() * scala));
    if (width() < 1 || height() < 1 || w < 1 || h < 1)
        return QImage();
    QImage immagine(w, h, QImage::Format_RGB32);
    if (immagine.isNull())
        return QImage();
    immagine.setDevicePixelRatio(scala);
    QPainter p(&immagine);
    Render(p);
    RenderFigli(p);
    p.end();
    return immagine;
}

QByteArray FTerminaleVista::Png()
{
    QImage immagine = Immagine(1.0);
    if (immagine.isNull())
        return QByteArray();
    immagine.setDotsPerMeterX(3780); // 96 dpi
    immagine.setDotsPerMeterY(3780);
    QByteArray byte;
    QBuffer buffer(&byte);
    buffer.open(QIODevice::WriteOnly);
    // An empty array stands for failure, both here and when there was no image to encode.
    if (!immagine.save(&buffer, "PNG"))
        return QByteArray();
    return byte;
}

// --- Scrolling, sending ---

void FTerminaleVista::Sfoglia(int righe)
{
    int nuovo = 0;
    {
        std::lock_guard lock(terminale_.Blocco);
        const int limite = terminale_.InAlternativo() ? 0 : terminale_.RigheStorico();
        nuovo = static_cast<int>(std::clamp<long long>(static_cast<long long>(scorrimento_) + righe, 0, limite));
    }
    if (nuovo == scorrimento_)
        return;
    scorrimento_ = nuovo;
    Ridisegna();
    update();
}

void FTerminaleVista::Manda(const QByteArray& byte)
{
    if (byte.isEmpty())
        return;
    if (scorrimento_ != 0) {
        scorrimento_ = 0;
        Ridisegna();
    }
    emit Dati(this, byte);
}

void FTerminaleVista::MandaTasto(const QByteArray& byte)
{
    if (byte.isEmpty())
        return;
    if (SceltaDa.Riga >= 0) {
        SceltaDa.Riga = -1;
        trascinando_ = false;
        Ridisegna();
        update();
    }
    Manda(byte);
}

// Unlike Manda, this leaves the scroll offset alone, so an answer to the program does not pull the
// user out of the history. On another thread the bytes are captured by value, as the call runs
// after the argument's lifetime may have ended.
void FTerminaleVista::Risposta(const QByteArray& byte)
{
    if (byte.isEmpty())
        return;
    // The model answers on the thread that feeds it; the host is written from the UI thread only.
    if (QThread::currentThread() == thread())
        emit Dati(this, byte);
    else
        QMetaObject::invokeMethod(this, [this, byte] { emit Dati(this, byte); }, Qt::QueuedConnection);
}

// --- Selection and clipboard ---

bool FTerminaleVista::HaScelta() const
{
    // During a drag a single cell is still a plain click and does not count. Once the drag flag is
    // off it does, as with a word of one letter chosen by double click.
    return SceltaDa.Riga >= 0 &&
           (SceltaDa.Riga != SceltaA.Riga || SceltaDa.Colonna != SceltaA.Colonna || !trascinando_);
}

QString FTerminaleVista::TestoScelto() const
{
    if (SceltaDa.Riga < 0)
        return QString();
    std::lock_guard lock(terminale_.Blocco);
    return FTerminaleScelta::Testo(terminale_, SceltaDa, SceltaA);
}

void FTerminaleVista::ScegliParola(int assoluta, int colonna)
{
    std::lock_guard lock(terminale_.Blocco);
    const auto [inizio, fine] = FTerminaleScelta::Parola(terminale_, assoluta, colonna);
    SceltaDa = {assoluta, inizio};
    SceltaA = {assoluta, fine};
    trascinando_ = false;
    Ridisegna();
}

void FTerminaleVista::Appunti(const QString& testo)
{
    try {
        FUI::FClipboard::SetText(this, testo);
    } catch (const std::exception&) {
        // No window, no clipboard: nothing to copy into.
    }
}

void FTerminaleVista::Copia()
{
    const QString testo = TestoScelto();
    // An empty selection leaves the clipboard's contents as they were.
    if (!testo.isEmpty())
        Appunti(testo);
}

void FTerminaleVista::Incolla()
{
    QString testo;
    try {
        testo = FUI::FClipboard::Text(this);
    } catch (const std::exception&) {
        return;
    }
    if (!testo.isEmpty())
        IncollaTesto(testo);
}

// --- Keyboard ---

bool FTerminaleVista::focusNextPrevChild(bool)
{
    return false; // Tab and Shift+Tab belong to the terminal
}

bool FTerminaleVista::Reclama(const QKeyEvent& e)
{
    const Qt::KeyboardModifiers m = e.modifiers();
    const bool shift = ConShift(m);
    const bool ctrl = ConCtrl(m);
    const bool alt = ConAlt(m);
    const int tasto = e.key();
    // Ctrl+Shift is the program's own gesture space; Ctrl+Alt is left to the user's macro keys.
    if ((ctrl && shift) || (ctrl && alt))
        return false;
    if (tasto >= Qt::Key_F1 && tasto <= Qt::Key_F12)
        return true;
    if (ctrl && (tasto == Qt::Key_Tab || tasto == Qt::Key_Backtab || tasto == Qt::Key_PageUp ||
                 tasto == Qt::Key_PageDown))
        return false;
    if (ctrl)
        return !CarattereControllo(&e).isEmpty();
    return TastoSpeciale(tasto).has_value() || !e.text().isEmpty();
}

bool FTerminaleVista::event(QEvent* e)
{
    // Offered before any shortcut of the window: accepting it keeps the key for keyPressEvent.
    if (e->type() == QEvent::ShortcutOverride && tastiAlProgramma_ && Reclama(*static_cast<QKeyEvent*>(e)) &&
        !Lasciato(*static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    if (e->type() == TipoSveglia()) {
        Sveglia();
        return true;
    }
    if (e->type() == TipoPresa()) {
        Riprendi();
        return true;
    }
    if (e->type() == TipoCampanello()) {
        sveglia_->SquilloInAttesa.store(false);
        emit Campanello(this);
        return true;
    }
    return QWidget::event(e);
}

void FTerminaleVista::keyPressEvent(QKeyEvent* e)
{
    RiavviaLampeggio();
    modificatori_ = e->modifiers();
    const bool shift = ConShift(modificatori_);
    const bool ctrl = ConCtrl(modificatori_);
    const bool alt = ConAlt(modificatori_);
    const int tasto = e->key();
    e->accept();

    if (ctrl && shift && tasto == Qt::Key_C) {
        Copia();
        return;
    }
    if (ctrl && shift && tasto == Qt::Key_V) {
        Incolla();
        return;
    }
    if (ctrl && shift && tasto == Qt::Key_F) {
        ApriRicerca();
        return;
    }
    if (ctrl && !shift && tasto == Qt::Key_C && HaScelta()) {
        Copia();
        SceltaDa.Riga = -1;
        trascinando_ = false;
        Ridisegna();
        update();
        return;
    }
    if (shift && !ctrl && !alt && tasto == Qt::Key_Insert) {
        Incolla();
        return;
    }
    if (shift && !ctrl && (tasto == Qt::Key_PageUp || tasto == Qt::Key_PageDown)) {
        const int passo = std::max(terminale_.Righe() - 1, 0);
        Sfoglia(tasto == Qt::Key_PageUp ? passo : -passo);
        return;
    }
    if (const auto speciale = TastoSpeciale(tasto)) {
        MandaTasto(terminale_.Tasto(*speciale, shift || tasto == Qt::Key_Backtab, ctrl, alt));
        return;
    }
    if (ctrl && !alt) {
        const QString carattere = CarattereControllo(e);
        if (carattere.isEmpty())
            e->ignore();
        else
            MandaTasto(FTerminale::Testo(carattere, true, false));
        return;
    }
    // What the key types: the toolkit delivers it with the key.
    const QString testo = e->text();
    if (testo.isEmpty()) {
        e->ignore();
        return;
    }
    MandaTasto(FTerminale::Testo(testo, false, ConAlt(modificatori_)));
}

void FTerminaleVista::keyReleaseEvent(QKeyEvent* e)
{
    modificatori_ = e->modifiers();
    QWidget::keyReleaseEvent(e);
}

void FTerminaleVista::inputMethodEvent(QInputMethodEvent* e)
{
    const QString testo = e->commitString();
    if (!testo.isEmpty())
        MandaTasto(FTerminale::Testo(testo, false, ConAlt(modificatori_)));
    e->accept();
}

QVariant FTerminaleVista::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImFont:
        Metrica();
        return caratteri_.Font(0);
    case Qt::ImCursorRectangle: {
        Metrica();
        std::lock_guard lock(terminale_.Blocco);
        return QRectF(Margine + Colonnino() + terminale_.CursoreColonna * caratteri_.LarghezzaCella(),
                      Margine + terminale_.CursoreRiga * caratteri_.AltezzaCella(), caratteri_.LarghezzaCella(),
                      caratteri_.AltezzaCella())
            .toAlignedRect();
    }
    default:
        return QWidget::inputMethodQuery(query);
    }
}

// --- Pointer ---

std::pair<int, int> FTerminaleVista::CellaSotto(const QPointF& punto) const
{
    Metrica();
    std::lock_guard lock(terminale_.Blocco);
    const double r = std::floor((punto.y() - Margine) / caratteri_.AltezzaCella());
    const double c = std::floor((punto.x() - Margine - Colonnino()) / caratteri_.LarghezzaCella());
    return {static_cast<int>(std::clamp(r, 0.0, static_cast<double>(terminale_.Righe() - 1))),
            static_cast<int>(std::clamp(c, 0.0, static_cast<double>(terminale_.Colonne() - 1)))};
}

bool FTerminaleVista::MouseAlProgramma(Qt::KeyboardModifiers modificatori) const
{
    // Shift keeps the mouse for the widget, so text can be selected even while a program has asked
    // for mouse events.
    return terminale_.ModoMouse.load(std::memory_order_relaxed) != 0 && !ConShift(modificatori);
}

void FTerminaleVista::Premi(QMouseEvent* e, bool doppio)
{
    setFocus(Qt::MouseFocusReason);
    const Qt::KeyboardModifiers m = e->modifiers();
    const auto [riga, colonna] = CellaSotto(e->position());
    if (e->button() == Qt::LeftButton && ConCtrl(m) && !doppio && ApriSotto(e->position(), e->globalPosition().toPoint())) {
        e->accept();
        return;
    }
    const Qt::MouseButtons pulsanti = e->buttons();
    pulsanteMouse_ = pulsanti.testFlag(Qt::RightButton) ? 2 : pulsanti.testFlag(Qt::MiddleButton) ? 1 : 0;
    if (MouseAlProgramma(m)) {
        premutoAlProgramma_ = true;
        Manda(terminale_.Mouse(FTerminaleMouse::Premuto, pulsanteMouse_, riga, colonna, false, ConCtrl(m), ConAlt(m)));
        e->accept();
        return;
    }
    if (e->button() == Qt::MiddleButton) {
        IncollaSelezione();
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    int assoluta = 0;
    {
        std::lock_guard lock(terminale_.Blocco);
        assoluta = terminale_.RigheStorico() + riga - scorrimento_;
    }
    // A press soon after a double click on the same row is the third click.
    const std::uint64_t quando = e->timestamp();
    const bool triplo = !doppio && rigaDoppio_ == assoluta && quando >= ultimoDoppio_ &&
                        quando - ultimoDoppio_ <= static_cast<std::uint64_t>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    rigaDoppio_ = doppio ? assoluta : -1;
    ultimoDoppio_ = quando;
    if (triplo) {
        ScegliLinea(assoluta);
        Primaria();
    } else if (doppio) {
        ScegliParola(assoluta, colonna);
        Primaria();
    } else {
        SceltaDa = SceltaA = {assoluta, colonna};
        trascinando_ = true;
    }
    Ridisegna();
    e->accept();
}

void FTerminaleVista::mousePressEvent(QMouseEvent* e)
{
    Premi(e, false);
}

void FTerminaleVista::mouseDoubleClickEvent(QMouseEvent* e)
{
    Premi(e, true);
}

void FTerminaleVista::mouseMoveEvent(QMouseEvent* e)
{
    const auto [riga, colonna] = CellaSotto(e->position());
    if (!trascinando_ && !premutoAlProgramma_)
        Sorvola(e->position(), e->globalPosition().toPoint());
    if (MouseAlProgramma(e->modifiers()) &&
        (premutoAlProgramma_ || terminale_.ModoMouse.load(std::memory_order_relaxed) == 1003)) {
        Manda(terminale_.Mouse(FTerminaleMouse::Mosso, premutoAlProgramma_ ? pulsanteMouse_ : -1, riga, colonna,
                               false, false, false));
        return;
    }
    if (!trascinando_)
        return;
    {
        std::lock_guard lock(terminale_.Blocco);
        SceltaA = {terminale_.RigheStorico() + riga - scorrimento_, colonna};
    }
    Ridisegna();
}

void FTerminaleVista::mouseReleaseEvent(QMouseEvent* e)
{
    const auto [riga, colonna] = CellaSotto(e->position());
    if (premutoAlProgramma_) {
        premutoAlProgramma_ = false;
        Manda(terminale_.Mouse(FTerminaleMouse::Rilasciato, pulsanteMouse_, riga, colonna, false, false, false));
        return;
    }
    if (!trascinando_) {
        e->ignore();
        return;
    }
    trascinando_ = false;
    if (SceltaDa.Riga == SceltaA.Riga && SceltaDa.Colonna == SceltaA.Colonna)
        SceltaDa.Riga = -1;
    else {
        if (copiaSelezione_)
            Copia();
        Primaria();
    }
    Ridisegna();
}

void FTerminaleVista::wheelEvent(QWheelEvent* e)
{
    e->accept();
    // Qt gives 120 units for one notch of a common wheel, so a delta of 240 is passed on as 2.0.
    // Positive means away from the user, that is up.
    const int passi = FTerminaleIngresso::PassiRotella(e->angleDelta().y() / 120.0);
    if (passi == 0)
        return;
    // The wheel has three uses, tried in this order: mouse reports for a program that wants them,
    // arrow keys on the alternate screen, which has no history to browse, and otherwise the
    // scrollback.
    if (MouseAlProgramma(e->modifiers())) {
        const auto [riga, colonna] = CellaSotto(e->position());
        const FTerminaleMouse tipo = passi > 0 ? FTerminaleMouse::RotellaSu : FTerminaleMouse::RotellaGiu;
        for (int i = FTerminaleIngresso::SegnalazioniRotella(passi); i > 0; --i)
            Manda(terminale_.Mouse(tipo, 0, riga, colonna, false, false, false));
        return;
    }
    bool alternativo = false;
    {
        std::lock_guard lock(terminale_.Blocco);
        alternativo = terminale_.InAlternativo();
    }
    if (alternativo) {
        const QByteArray tasto = terminale_.Tasto(passi > 0 ? FTerminaleTasto::Su : FTerminaleTasto::Giu, false,
                                                  false, false);
        // One key for each step: -3 sends Down three times.
        for (int i = std::abs(passi); i > 0; --i)
            Manda(tasto);
        return;
    }
    Sfoglia(passi);
}

// --- Focus ---

void FTerminaleVista::Fuoco(bool attivo)
{
    Manda(terminale_.Fuoco(attivo));
    RiavviaLampeggio();
    Ridisegna();
}

void FTerminaleVista::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    Fuoco(true);
}

void FTerminaleVista::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    Fuoco(false);
}

// --- Scrollbar and search bar ---

void FTerminaleVista::ApriRicerca()
{
    if (!barraRicerca_)
        barraRicerca_ = new FTerminaleBarraRicerca(*this);
    barraRicerca_->Apri();
}

void FTerminaleVista::RenderFigli(QPainter& p)
{
    // What the screen shows over the terminal: the scrollbar, the indicator, the search bar.
    for (QObject* figlio : children()) {
        auto* w = qobject_cast<QWidget*>(figlio);
        if (w && w->isVisible() && !w->isWindow())
            w->render(&p, w->pos(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
}

void FTerminaleVista::StatoRicerca(FDisegnoVista& v) const
{
    if (!barraRicerca_)
        return;
    v.Ricerca = barraRicerca_->Ricerca();
    v.Attuale = barraRicerca_->Attuale();
    v.GiroRicerca = barraRicerca_->Giro();
}

void FTerminaleVista::MostraRiga(int assoluta)
{
    int obiettivo = 0;
    {
        std::lock_guard lock(terminale_.Blocco);
        if (terminale_.InAlternativo())
            return;
        const int storico = terminale_.RigheStorico();
        const int righe = terminale_.Righe();
        const int prima = storico - scorrimento_;
        if (assoluta >= prima && assoluta < prima + righe)
            return;
        obiettivo = std::clamp(storico - (assoluta - righe / 2), 0, storico);
    }
    Sfoglia(obiettivo - scorrimento_);
}

void FTerminaleVista::RicercaCambiata()
{
    fotoPronta_ = false; // the copy Batti took may predate the change
    Ridisegna();
    update();
}

} // namespace FONDA::RENDER
