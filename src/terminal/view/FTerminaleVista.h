#pragma once

#include "terminal/model/FTerminale.h"
#include "terminal/view/FTerminaleCaratteri.h"
#include "terminal/view/FTerminaleFoto.h"
#include "terminal/view/FTerminaleIndirizzi.h"
#include "terminal/view/FTerminalePittore.h"
#include "terminal/view/FTerminaleRegistro.h"

#include <QByteArray>
#include <QEvent>
#include <QImage>
#include <QList>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QWidget>

class QKeyEvent;

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace FONDA::RENDER {

class FTerminaleBarraRicerca;
class FTerminaleBarraScorrimento;

// The control that shows one terminal model: it sizes the model's grid to the space it gets,
// draws it (as soon as the model or the view changed, at most once per display refresh, and not at all while
// nothing changes), scrolls back into
// the scrollback, selects text with the mouse, copies and pastes, and turns keys and the mouse into bytes
// for the host. It knows nothing of connections: bytes leave through Dati, grid sizes through
// Ridimensionata. The model is given by its owner (a session feeding it from its reading thread), or
// made by the view itself for a view used alone. UI thread only, except that the model may be fed from
// any thread (under its Blocco).
class FTerminaleVista : public QWidget {
    Q_OBJECT

public:
    using FPunto = FTerminale::FPosizione;

    static constexpr const char* FamigliaDiSerie =
        "Cascadia Mono, Consolas, Menlo, DejaVu Sans Mono, Liberation Mono, monospace";
    static constexpr double Margine = 4.0;
    // On the right the margin is the scrollbar's width, so that the bar never covers the last column.
    static constexpr double MargineDestro = 7.0;
    // Longest wait for a program that holds synchronized output, in ms.
    static constexpr int AttesaSincrona = 150;

    // A view of a model of its own (80 × 24 to start), whose answers leave through Dati.
    explicit FTerminaleVista(int righeStorico, QWidget* parent = nullptr);
    // A view of a model its owner feeds; the model's answers are the owner's to send.
    explicit FTerminaleVista(std::shared_ptr<FTerminale> modello, QWidget* parent = nullptr);
    ~FTerminaleVista() override;

    FTerminale& Terminale() { return terminale_; }
    const FTerminale& Terminale() const { return terminale_; }
    const std::shared_ptr<FTerminale>& Modello() const { return modello_; }

    // Font family list (the first installed family wins) and size in pixels; a change re-measures the
    // cell and, when the control is shown, re-arranges the grid.
    const QString& Famiglia() const { return famiglia_; }
    void ImpostaFamiglia(const QString& famiglia);
    double Corpo() const { return corpo_; }
    void ImpostaCorpo(double corpo);
    double LarghezzaCella() const;
    double AltezzaCella() const;
    QString FamigliaUsata() const;

    // The user's preferences, applied at once. Line spacing: the font's line height times fattore (1 to 2).
    double Interlinea() const { return interlinea_; }
    void ImpostaInterlinea(double fattore);
    // The scrollback's length in rows; a shorter one drops the oldest rows at once.
    void ImpostaStorico(int righe);
    // The cursor's shape (a DECSCUSR code: 1-2 block, 3-4 underline, 5-6 bar) when the program asks for none,
    // and whether a blinking shape (an odd code, the program's or this one) blinks while the view has focus.
    void ImpostaCursore(int codice, bool lampeggio);
    int CodiceCursore() const { return formaCursore_; }
    bool Lampeggio() const { return lampeggio_; }
    // Whether the cursor is in its hidden half of a blink now.
    bool CursoreSpento() const { return cursoreSpento_; }
    // A selection made with the mouse goes to the clipboard when the button is let go.
    void ImpostaCopiaSelezione(bool attiva) { copiaSelezione_ = attiva; }
    bool CopiaSelezione() const { return copiaSelezione_; }
    // Keys (Qt::Key_F2...) that, pressed without modifiers, stay the window's while TastiAlProgramma is set.
    void ImpostaTastiLasciati(QList<int> tasti) { tastiLasciati_ = std::move(tasti); }
    const QList<int>& TastiLasciati() const { return tastiLasciati_; }

    // Rows scrolled back from the bottom (0: following the output).
    int Scorrimento() const { return scorrimento_; }
    // Scrolls back (positive) or forward (negative), within the scrollback; nothing on the alternate screen.
    void Sfoglia(int righe);

    // Copies the selected text to the clipboard; nothing without a selection or a clipboard.
    void Copia();
    // Sends the clipboard's text as a paste; nothing when it is empty or unavailable.
    void Incolla();
    bool HaScelta() const;
    QString TestoScelto() const;

    // --- The desktop's conventions (FTerminaleVistaUso.cpp) ---
    // A paste of text: through the owner's check (which may hold it, to ask first, and send it later with
    // MandaIncolla), then to the host, bracketed when the host asked.
    void IncollaTesto(const QString& testo);
    void MandaIncolla(const QString& testo);
    // Returns true when the paste may go now; false when the owner keeps it.
    void ImpostaControlloIncolla(std::function<bool(const QString&)> controllo) { controllo_ = std::move(controllo); }
    // Pastes the primary selection (middle button); nothing where the platform has none.
    void IncollaSelezione();
    // Selects the whole line of an absolute row, with the rows it wraps into.
    void ScegliLinea(int assoluta);
    // The link under the pointer (underlined), if any.
    const std::optional<FTerminaleIndirizzi::FIndirizzo>& Sorvolato() const { return sorvolato_; }
    // Ctrl+click on a link: opens it through the desktop when its kind may be opened (others are refused
    // with a log line); a program's link whose text is not its target shows the target first, and opens on
    // the next click. True when the click was on a link.
    bool ApriSotto(const QPointF& punto, const QPoint& globale);
    // The visual bell: the view inverted for a moment; a single-shot timer ends it.
    static constexpr int DurataLampo = 120;
    void Lampeggia();
    bool InLampo() const { return inLampo_; }

    // While set (its owner's connection is open), the view claims the keys it encodes for the host before the
    // window's shortcuts and menu access keys can take them: F1-F12 with any modifiers, Alt+key (ESC + key),
    // Ctrl+letter and the other special keys. Left to the window even then: every Ctrl+Shift gesture, Ctrl+Alt,
    // Ctrl+Tab and Ctrl+PgUp/PgDn (tab switching), and Ctrl with keys the terminal does not encode (= - + 0).
    void ImpostaTastiAlProgramma(bool attivo) { tastiAlProgramma_ = attivo; }
    bool TastiAlProgramma() const { return tastiAlProgramma_; }
    // Whether the view claims this key while TastiAlProgramma is set.
    static bool Reclama(const QKeyEvent& e);

    // The cell under a point of the control, clamped to the grid: (row, column).
    std::pair<int, int> CellaSotto(const QPointF& punto) const;

    // Draws the control into any painter (an image, a printer) at the control's size, without touching the
    // redraw bookkeeping of the control itself.
    void Render(QPainter& p);
    // The control drawn into an image at its current size (each side rounded up) at the given scale, with the
    // child controls shown over it (scrollbar, search bar); no window is needed. A null image when the control is smaller than one pixel.
    QImage Immagine(qreal scala = 1.0);
    // The same, at scale 1 (96 dpi), encoded as PNG; empty when there is no image.
    QByteArray Png();

    // Written by the session's select-all command: anchor and end (absolute rows; anchor row -1 = none),
    // and the request to redraw.
    FPunto SceltaDa;
    FPunto SceltaA;
    bool DaRidisegnare = true;

    // The redraw step: when the model or the view changed, asks for the lines that changed to be drawn.
    // Run when the model announces a change (Cambiato) or the view changed, no sooner than one display
    // refresh after the last; callable directly to ask for the frame at once.
    void Batti();
    // Whether a redraw step is scheduled (a change is waiting for the rate limit or for synchronized output).
    bool InProgramma() const { return timer_.isActive(); }

    // --- Scrollbar and search bar ---
    // The scrollbar and the scrolled-back indicator (made with the view).
    FTerminaleBarraScorrimento* BarraScorrimento() const { return barraScorrimento_; }
    // Opens the search bar (Ctrl+Shift+F), made the first time; null until then.
    void ApriRicerca();
    FTerminaleBarraRicerca* BarraRicerca() const { return barraRicerca_; }
    // Scrolls the least that shows an absolute row (0 .. RigheStorico - 1 the scrollback), centring it when
    // it was out of sight.
    void MostraRiga(int assoluta);
    // The search or its current match changed: the highlight is drawn again.
    void RicercaCambiata();

    QSize sizeHint() const override;

    // The arrival time of each line in a gutter at the left of the text; the grid loses its width.
    void ImpostaOrari(bool orari);
    bool Orari() const { return orari_; }
    // The gutter's width in pixels, 0 without it.
    double Colonnino() const;
    // Brushes in the cache (bounded).
    int Pennelli() const { return pittore_.Pennelli(); }

signals:
    // Bytes for the host: keys, text, paste, mouse and focus reports, and the answers of a model of the
    // view's own. Always raised on the UI thread (answers produced while feeding the model on another
    // thread are posted to it).
    void Dati(FONDA::RENDER::FTerminaleVista* vista, const QByteArray& byte);
    // The grid was resized by layout.
    void Ridimensionata(FONDA::RENDER::FTerminaleVista* vista, int colonne, int righe);
    // The host rang the bell (BEL), on the UI thread.
    void Campanello(FONDA::RENDER::FTerminaleVista* vista);
    // The model changed while the view was out of sight: once per time it is hidden.
    void Attivita(FONDA::RENDER::FTerminaleVista* vista);
    // A link's target was shown (tooltip) or handed to the desktop.
    void Indirizzo(FONDA::RENDER::FTerminaleVista* vista, const QString& destinazione, bool aperto);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct FSveglia;
    // Any thread: marks the view stale; the first mark since the last step posts one wake-up to the UI thread.
    static void Avvisa(FSveglia& s);
    static void Squilla(FSveglia& s);
    static QEvent::Type TipoCampanello();
    // UI thread: a change was announced; steps now, or when the refresh interval since the last step is over.
    void Sveglia();
    void Passo();
    int Intervallo() const;
    // The view's own state changed: redraw it.
    void Ridisegna();
    // The X11 backing store's wait for the server, made just after a frame instead of before the next
    // (FTerminaleVista.cpp, Riprendi); only on X11.
    static bool Presa();
    static QRect PixelPresa(int quale);
    void Riprendi();

    void Metrica() const;
    void Disponi(const QSize& dimensione);
    // What a frame shows besides the model (the scroll position clamped first); holds Blocco.
    FDisegnoVista Stato(const QRectF& esposta);
    // Draws the part of the control given (regione, or when empty the rectangle) from a copy of the model
    // taken now under its lock.
    void Disegna(QPainter& p, const QRectF& esposta, const QRegion& regione, bool schermo);
    // Draws a frame for the screen from the copy Batti took, without the model's lock; false (nothing
    // drawn) when that copy does not hold everything the frame needs.
    bool DisegnaPronta(QPainter& p, const QPaintEvent& e);
    void Manda(const QByteArray& byte);
    // A key's bytes: the selection goes first, so that a later Ctrl+C interrupts instead of copying.
    void MandaTasto(const QByteArray& byte);
    void Risposta(const QByteArray& byte);
    void Premi(QMouseEvent* e, bool doppio);
    bool MouseAlProgramma(Qt::KeyboardModifiers modificatori) const;
    void ScegliParola(int assoluta, int colonna);
    void Fuoco(bool attivo);
    void Appunti(const QString& testo);
    // The blink restarts in its visible half (a key, the focus); BattitoCursore is its timer's tick.
    void RiavviaLampeggio();
    void BattitoCursore();
    bool Lasciato(const QKeyEvent& e) const;
    // FTerminaleVistaUso.cpp: the link under the pointer, the primary selection, the hidden view's activity,
    // and what is drawn over a frame (the link's underline, the bell's flash).
    void Sorvola(const QPointF& punto, const QPoint& globale);
    void RidisegnaIndirizzo(const std::optional<FTerminaleIndirizzi::FIndirizzo>& indirizzo);
    void Primaria();
    void Nascosta();
    void Fermo();
    void DisegnaSopra(QPainter& p);

    std::shared_ptr<FTerminale> modello_;
    FTerminale& terminale_; // *modello_, which lives as long as the view
    int risposte_ = 0;      // the subscription to the answers of a model of the view's own, or 0
    QString famiglia_ = QString::fromLatin1(FamigliaDiSerie);
    double corpo_ = 13.0;
    mutable FTerminaleCaratteri caratteri_;
    FTerminalePittore pittore_{caratteri_};
    FTerminaleFoto foto_; // what the frame being drawn shows; kept so that its buffers are reused
    // foto_ holds the lines Batti asked to be drawn, copied under the same lock as the comparison that
    // chose them, with the view's state and the common state they were taken with.
    bool fotoPronta_ = false;
    FDisegnoVista fotoVista_;
    FTerminaleRegistro::FFirma fotoFirma_;
    double fotoAltezza_ = 0;
    FTerminaleRegistro registro_;
    int scorrimento_ = 0;
    bool trascinando_ = false;
    std::uint64_t ultimaModifica_ = ~std::uint64_t{0};
    std::int64_t inizioSincrono_ = 0;
    bool inAttesa_ = false; // a frame was asked for and has not been drawn yet
    int pulsanteMouse_ = 0;
    bool premutoAlProgramma_ = false;
    bool tastiAlProgramma_ = false;
    Qt::KeyboardModifiers modificatori_;
    // Shared with the model's Cambiato subscriber, which may still run on the feeding thread while the
    // view goes away.
    std::shared_ptr<FSveglia> sveglia_;
    int cambiato_ = 0;
    bool attiva_ = false; // shown: changes are drawn
    bool orari_ = false;
    std::int64_t ultimoPasso_ = 0;
    QTimer timer_; // single shot: the next step, only while one is due
    bool subito_ = false;        // the step running found the view idle: it paints before returning
    int presa_ = 0;             // which of the two pixels of Riprendi the next frame carries
    bool presaInAttesa_ = false; // Riprendi is posted
    bool inPresa_ = false;       // Riprendi is painting
    double interlinea_ = 1.0;
    int formaCursore_ = 0;
    bool lampeggio_ = false;
    bool cursoreSpento_ = false;
    QTimer lampeggiatore_;
    bool copiaSelezione_ = false;
    QList<int> tastiLasciati_;
    FTerminaleBarraScorrimento* barraScorrimento_ = nullptr;
    FTerminaleBarraRicerca* barraRicerca_ = nullptr;
    // Draws the visible child controls (scrollbar, indicator, search bar) where they are.
    void RenderFigli(QPainter& p);
    // Fills in the search to highlight (Stato).
    void StatoRicerca(FDisegnoVista& v) const;

    std::function<bool(const QString&)> controllo_;
    std::optional<FTerminaleIndirizzi::FIndirizzo> sorvolato_;
    bool mostrato_ = false; // the hovered link's target was shown in a tooltip
    std::pair<int, int> cellaSorvolata_{-1, -1};
    int campanello_ = 0;
    bool inLampo_ = false;
    QTimer lampo_; // single shot: the end of the flash
    std::uint64_t modificheNascosta_ = 0;
    bool attivitaDetta_ = false;
    std::uint64_t ultimoDoppio_ = 0; // time of the last double click, for a triple one
    int rigaDoppio_ = -1;
};

} // namespace FONDA::RENDER
