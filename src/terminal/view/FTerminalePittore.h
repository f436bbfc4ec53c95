#pragma once

#include "terminal/model/FTerminale.h"
#include "terminal/model/FTerminaleRicerca.h"
#include "terminal/view/FTerminaleCaratteri.h"
#include "terminal/view/FTerminaleFoto.h"

#include <QBrush>
#include <QGlyphRun>
#include <QHash>
#include <QPen>
#include <QRectF>
#include <QRegion>

#include <cstdint>
#include <utility>
#include <vector>

class QPainter;

namespace FONDA::RENDER {

class FTerminaleRegistro;

// What a frame shows besides the model itself.
struct FDisegnoVista {
    QRectF Area;    // the whole control
    QRectF Esposta; // the part that must be drawn (rows outside it are skipped)
    QRegion Regione; // when not empty, the part to draw exactly (Esposta is then its bounding rectangle)
    double Margine = 4.0;
    double Sinistra = 0; // the gutter of the line times, between the margin and the text (0: none)
    int Scorrimento = 0; // rows scrolled back, already clamped
    FTerminale::FPosizione SceltaDa;
    FTerminale::FPosizione SceltaA;
    bool Fuoco = false;
    int FormaPredefinita = 0;   // the cursor's DECSCUSR shape when the program asks for none
    bool CursoreSpento = false; // the hidden half of a blink
    FTerminaleRegistro* Registro = nullptr; // told what each drawn line showed (frames for the screen)
    // The search whose matches are highlighted (none when null), the current match, and a number that
    // changes whenever either does (part of what every line depends on).
    const FTerminaleRicerca* Ricerca = nullptr;
    FTerminaleRicerca::FTrovata Attuale{-1, 0, 0};
    std::uint64_t GiroRicerca = 0;
};

// Draws one frame of a terminal model with QPainter: backgrounds in runs, the selection over them, text
// in runs of equal style (glyphs straight from the font where it has them, text layout otherwise),
// decorations and the cursor. Keeps the brush and pen caches between frames.
class FTerminalePittore {
public:
    // Brushes kept before the cache is emptied; it never holds more than one beyond this.
    static constexpr int MassimoPennelli = 4096;

    explicit FTerminalePittore(FTerminaleCaratteri& caratteri) : caratteri_(caratteri) {}

    // Draws the lines the snapshot holds (taken with the same v); the caller has measured the fonts. Needs
    // no lock: the model is not read. Returns the lines drawn.
    int Disegna(QPainter& p, const FTerminaleFoto& t, const FDisegnoVista& v);

    // Foreground and background of a style (inverse, screen inverse, faint, hidden applied).
    static std::pair<std::uint32_t, std::uint32_t> Colori(const FTerminaleFoto& t, const FTerminaleStile& stile);
    // Per-channel average, rounded down.
    static std::uint32_t Mescola(std::uint32_t a, std::uint32_t b);
    // The background of the whole control.
    static std::uint32_t SfondoDiSerie(const FTerminaleFoto& t);

    const QBrush& Pennello(std::uint32_t colore);
    int Pennelli() const { return static_cast<int>(pennelli_.size()); }

private:
    const QPen& Penna(std::uint32_t colore);
    void Prepara(const FTerminaleFoto& t, const FTerminaleLineaFoto& riga, int n);
    void DisegnaSfondi(QPainter& p, int n, double y, std::uint32_t sfondo);
    void DisegnaScelta(QPainter& p, std::pair<int, int> campata, double y);
    void DisegnaTrovate(QPainter& p, const FTerminaleFoto& t, const FTerminaleLineaFoto& riga, double y);
    void DisegnaTesto(QPainter& p, const FTerminaleLineaFoto& riga, int n, double y);
    void DisegnaCorsa(QPainter& p, const FTerminaleLineaFoto& riga, int primo, int fineTesto, int fine, double y);
    void Decorazioni(QPainter& p, int primo, int celle, double y, std::uint32_t colore, std::uint16_t attributi);
    void DisegnaCursore(QPainter& p, const FTerminaleFoto& t, const FDisegnoVista& v);
    // A line's arrival time in the gutter.
    void DisegnaOra(QPainter& p, const FTerminaleFoto& t, std::int64_t ora, double y);
    // Advance of the text of a cell (a blank counts as a space).
    qreal Avanzo(const FTerminaleLineaFoto& riga, int colonna, int faccia);
    // The text of a cell with the pen at x = sinistra, in the colour already set.
    void Cella(QPainter& p, const FTerminaleLineaFoto& riga, int colonna, int faccia, qreal sinistra, double y);
    // The same, centred in [sinistra, sinistra + ampiezza) and never wider.
    void Centrato(QPainter& p, const FTerminaleLineaFoto& riga, int colonna, int faccia, double sinistra,
                  double ampiezza, double y);
    // The same, scaled down to the width when its advance is wider.
    void Ridotto(QPainter& p, const FTerminaleLineaFoto& riga, int colonna, int faccia, double sinistra,
                 double ampiezza, qreal avanzo, double y);
    void Glifi(QPainter& p, int faccia, int n);
    void Colore(QPainter& p, std::uint32_t colore);

    FTerminaleCaratteri& caratteri_;
    double margine_ = 4.0;
    double sinistra_ = 4.0; // where the text starts: the margin and the gutter
    double larghezza_ = 1.0;
    double altezza_ = 1.0;
    QHash<std::uint32_t, QBrush> pennelli_;
    QHash<std::uint32_t, QPen> penne_;
    // Per row: the cells and their resolved colours.
    std::vector<FTerminaleCella> celle_;
    std::vector<std::uint32_t> primiPiani_;
    std::vector<std::uint32_t> sfondi_;
    // Glyphs of the run being drawn.
    std::vector<quint32> glifi_;
    std::vector<QPointF> posizioni_;
    std::vector<qreal> avanzi_;
    QGlyphRun corsa_;
    std::uint32_t colorePenna_ = 0;
    bool pennaPronta_ = false;
};

} // namespace FONDA::RENDER
