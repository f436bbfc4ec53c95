#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QRawFont>
#include <QString>

#include <array>
#include <cstdint>

namespace FONDA::RENDER {

// A glyph of the primary font of a typeface, ready to be drawn without shaping.
struct FGlifo {
    quint32 Indice = 0;
    qreal Avanzo = 0;
    bool Valido = false; // false: the font has no glyph of its own for it (fallback through text layout)
};

// A text laid out once by the toolkit (font fallback, clusters): its glyph runs with the baseline at
// y = 0 and the pen starting at x = 0, and its advance.
struct FForma {
    QList<QGlyphRun> Corse;
    qreal Avanzo = 0;
};

// The four typefaces of the terminal (regular, bold, italic, bold italic) of one family list and size,
// the cell size measured from them, and a cache of glyphs so that most text is drawn without layout.
class FTerminaleCaratteri {
public:
    // Typeface index: bit 0 bold, bit 1 italic.
    static constexpr int Grassetto = 1;
    static constexpr int Corsivo = 2;

    // The first family of a comma-separated list that is installed; "monospace", or no installed family
    // at all, gives the toolkit's fixed-pitch font (the empty string).
    static QString FamigliaInstallata(const QString& elenco);

    // Makes the typefaces and measures the cell, unless the list, size and spacing are those measured last.
    // The cell is the font's line height times interlinea, the glyphs centred in it. Returns true when
    // something was measured again.
    bool Misura(const QString& famiglia, double corpo, double interlinea = 1.0);

    double LarghezzaCella() const { return larghezza_; }
    double AltezzaCella() const { return altezza_; }
    // Distance from the top of a cell to the baseline of its text.
    double Linea() const { return linea_; }
    // The family actually drawn with (after the toolkit's own matching).
    QString FamigliaUsata() const;

    const QFont& Font(int faccia) const { return facce_[faccia & 3].Font; }
    // The glyph of a code point in the primary font of a typeface (cached).
    FGlifo Glifo(int faccia, char32_t cp)
    {
        FFaccia& f = facce_[faccia & 3];
        if (cp < 128 && f.AsciiPronto[cp])
            return f.Ascii[cp];
        return GlifoNuovo(f, cp);
    }
    // The system's colour emoji family ("" when none is installed): emoji drawn from it first, as the
    // desktop shows them, rather than from a monochrome font earlier in the fallback list.
    static QString FamigliaEmoji();
    // Any text as the toolkit lays it out, with fallback fonts (cached); an emoji from the colour emoji
    // family when there is one.
    const FForma& Forma(int faccia, const QString& testo);
    const QRawFont& Grezzo(int faccia) const { return facce_[faccia & 3].Grezzo; }

private:
    struct FFaccia {
        QFont Font;
        QRawFont Grezzo;
        bool GrezzoValido = false;
        std::array<FGlifo, 128> Ascii{};
        std::array<bool, 128> AsciiPronto{};
        QHash<char32_t, FGlifo> Altri;
        QHash<QString, FForma> Forme;
    };

    FGlifo Cerca(const FFaccia& faccia, char32_t cp) const;
    FGlifo GlifoNuovo(FFaccia& faccia, char32_t cp);
    // The cell's height and baseline from the regular typeface and the spacing.
    void Altezza();

    QString famiglia_;
    QString emoji_;
    double corpo_ = 0;
    double interlinea_ = 1.0;
    double larghezza_ = 0;
    double altezza_ = 0;
    double linea_ = 0;
    std::array<FFaccia, 4> facce_;
};

} // namespace FONDA::RENDER
