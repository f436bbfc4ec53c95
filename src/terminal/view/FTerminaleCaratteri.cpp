#include "terminal/view/FTerminaleCaratteri.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextLayout>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace FONDA::RENDER {

namespace {

// Glyphs of other code points kept per typeface before the cache starts again.
constexpr qsizetype MassimoGlifi = 4096;

QFont Faccia(const QString& famiglia, int pixel, int indice)
{
    QFont f = famiglia.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(famiglia);
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPixelSize(pixel);
    f.setWeight((indice & FTerminaleCaratteri::Grassetto) ? QFont::Bold : QFont::Normal);
    f.setItalic((indice & FTerminaleCaratteri::Corsivo) != 0);
    f.setStretch(QFont::Unstretched);
    f.setKerning(false);
    return f;
}

// A cell shown as an emoji: a code point of emoji presentation, or any with the emoji variation
// selector (a heart, a keycap).
bool Emoji(const QString& testo)
{
    if (testo.isEmpty())
        return false;
    char32_t cp = testo.at(0).unicode();
    if (testo.size() > 1 && testo.at(0).isHighSurrogate() && testo.at(1).isLowSurrogate())
        cp = QChar::surrogateToUcs4(testo.at(0), testo.at(1));
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_EMOJI_PRESENTATION) ||
           testo.contains(QChar(0xFE0F));
}

} // namespace

QString FTerminaleCaratteri::FamigliaEmoji()
{
    const QStringList famiglie = QFontDatabase::families();
    for (const QString& nome : famiglie)
        if (nome.contains(QLatin1String("Color Emoji"), Qt::CaseInsensitive))
            return nome;
    for (const QString& nome : famiglie)
        if (nome.contains(QLatin1String("Emoji"), Qt::CaseInsensitive))
            return nome;
    return QString();
}

QString FTerminaleCaratteri::FamigliaInstallata(const QString& elenco)
{
    const QStringList nomi = elenco.split(QLatin1Char(','));
    for (const QString& voce : nomi) {
        const QString nome = voce.trimmed();
        if (nome.isEmpty())
            continue;
        if (nome.compare(QLatin1String("monospace"), Qt::CaseInsensitive) == 0)
            return QString();
        if (QFontDatabase::hasFamily(nome))
            return nome;
    }
    return QString();
}

bool FTerminaleCaratteri::Misura(const QString& famiglia, double corpo, double interlinea)
{
    if (famiglia == famiglia_ && corpo == corpo_ && interlinea == interlinea_ && larghezza_ > 0)
        return false;
    if (famiglia == famiglia_ && corpo == corpo_ && larghezza_ > 0) {
        // Only the spacing: the typefaces and their glyphs stay.
        interlinea_ = interlinea;
        Altezza();
        return true;
    }
    // Sizes are whole pixels: a font resolved by points would change with each device's DPI.
    const int pixel = std::max(1, static_cast<int>(std::lround(corpo)));
    const QString installata = FamigliaInstallata(famiglia);
    for (int i = 0; i < 4; ++i) {
        FFaccia& f = facce_[i];
        f.Font = Faccia(installata, pixel, i);
        f.Grezzo = QRawFont::fromFont(f.Font);
        // Drawing glyphs straight from the raw font is only right when it really is this typeface;
        // a synthesised bold or slant is left to text layout.
        f.GrezzoValido = f.Grezzo.isValid() && ((i & Grassetto) == 0 || f.Grezzo.weight() >= QFont::DemiBold) &&
                         ((i & Corsivo) == 0 || f.Grezzo.style() != QFont::StyleNormal);
        f.AsciiPronto.fill(false);
        f.Altri.clear();
        f.Forme.clear();
    }
    emoji_ = FamigliaEmoji();
    const QFontMetricsF fm(facce_[0].Font);
    larghezza_ = std::max(1.0, fm.horizontalAdvance(QStringLiteral("MMMMMMMMMM")) / 10.0);
    famiglia_ = famiglia;
    corpo_ = corpo;
    interlinea_ = interlinea;
    Altezza();
    return true;
}

void FTerminaleCaratteri::Altezza()
{
    const QFontMetricsF fm(facce_[0].Font);
    altezza_ = std::max(1.0, std::ceil(fm.lineSpacing() * interlinea_));
    // The glyph box centred in the cell, on a whole pixel so that hinted text stays sharp.
    linea_ = std::round((altezza_ - fm.height()) / 2.0 + fm.ascent());
}

QString FTerminaleCaratteri::FamigliaUsata() const
{
    return QFontInfo(facce_[0].Font).family();
}

FGlifo FTerminaleCaratteri::Cerca(const FFaccia& faccia, char32_t cp) const
{
    FGlifo g;
    if (!faccia.GrezzoValido)
        return g;
    QChar testo[2];
    int n = 1;
    if (QChar::requiresSurrogates(cp)) {
        testo[0] = QChar(QChar::highSurrogate(cp));
        testo[1] = QChar(QChar::lowSurrogate(cp));
        n = 2;
    } else {
        testo[0] = QChar(static_cast<char16_t>(cp));
    }
    quint32 indici[2] = {0, 0};
    int glifi = 2;
    // Index 0 is the font's missing-glyph mark, and a surrogate pair has to come out as one glyph;
    // otherwise the invalid FGlifo sends the caller to text layout.
    if (!faccia.Grezzo.glyphIndexesForChars(testo, n, indici, &glifi) || glifi != 1 || indici[0] == 0)
        return g;
    QPointF avanzo;
    if (!faccia.Grezzo.advancesForGlyphIndexes(indici, &avanzo, 1))
        return g;
    g.Indice = indici[0];
    g.Avanzo = avanzo.x();
    g.Valido = true;
    return g;
}

FGlifo FTerminaleCaratteri::GlifoNuovo(FFaccia& f, char32_t cp)
{
    // A failed search is stored too, so a code point the font lacks is not looked up again while
    // the entry lasts.
    if (cp < 128) {
        f.Ascii[cp] = Cerca(f, cp);
        f.AsciiPronto[cp] = true;
        return f.Ascii[cp];
    }
    const auto trovato = f.Altri.constFind(cp);
    if (trovato != f.Altri.constEnd())
        return *trovato;
    if (f.Altri.size() >= MassimoGlifi)
        f.Altri.clear();
    const FGlifo g = Cerca(f, cp);
    f.Altri.insert(cp, g);
    return g;
}

const FForma& FTerminaleCaratteri::Forma(int faccia, const QString& testo)
{
    FFaccia& f = facce_[faccia & 3];
    const auto trovata = f.Forme.constFind(testo);
    if (trovata != f.Forme.constEnd())
        return *trovata;
    if (f.Forme.size() >= MassimoGlifi)
        f.Forme.clear();
    FForma forma;
    QFont font = f.Font;
    if (!emoji_.isEmpty() && Emoji(testo)) {
        QStringList famiglie = f.Font.families();
        if (famiglie.isEmpty())
            famiglie.append(f.Font.family());
        font.setFamilies(QStringList{emoji_} + famiglie);
    }
    QTextLayout layout(testo, font);
    layout.beginLayout();
    QTextLine linea = layout.createLine();
    layout.endLayout();
    if (linea.isValid()) {
        forma.Avanzo = linea.horizontalAdvance();
        const qreal base = linea.y() + linea.ascent();
        forma.Corse = layout.glyphRuns();
        for (QGlyphRun& corsa : forma.Corse) {
            QList<QPointF> posizioni = corsa.positions();
            for (QPointF& p : posizioni)
                p.ry() -= base;
            corsa.setPositions(posizioni);
        }
    }
    return *f.Forme.insert(testo, std::move(forma));
}

} // namespace FONDA::RENDER
