#include "terminal/view/FTerminalePittore.h"

#include "terminal/view/FTerminaleRegistro.h"

#include <QColor>
#include <QDateTime>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace FONDA::RENDER {

namespace {

constexpr std::uint16_t BitDecorazioni = FTerminaleStile::Sottolineato | FTerminaleStile::DoppiaSottolineatura |
                                         FTerminaleStile::Barrato | FTerminaleStile::Sopralineato;

// The model's style bits and the typeface index use separate constants, so the bits are translated
// one by one into an index from 0 to 3.
int FacciaDi(std::uint16_t attributi)
{
    return ((attributi & FTerminaleStile::Grassetto) ? FTerminaleCaratteri::Grassetto : 0) |
           ((attributi & FTerminaleStile::Corsivo) ? FTerminaleCaratteri::Corsivo : 0);
}

bool Spazio(char32_t cp)
{
    return cp == U' ' || QChar::isSpace(cp);
}

const QBrush& ColoreScelta()
{
    // The last value is the alpha: the brush is translucent, so cell backgrounds stay visible
    // under the selection.
    static const QBrush pennello(QColor(0x40, 0x80, 0xFF, 0x6E));
    return pennello;
}

} // namespace

std::pair<std::uint32_t, std::uint32_t> FTerminalePittore::Colori(const FTerminaleFoto& t,
                                                                 const FTerminaleStile& stile)
{
    std::uint32_t primo = t.ColoreDa(stile.PrimoPiano, false);
    std::uint32_t sfondo = t.ColoreDa(stile.Sfondo, true);
    // The two inversions cancel out: an inverse cell on an inverse screen keeps its own colours,
    // and exactly one of the two swaps them.
    if (stile.Ha(FTerminaleStile::Inverso) != t.SchermoInverso)
        std::swap(primo, sfondo);
    // Fading follows the swap so that it dims the colour the text really has on screen. Hiding
    // comes last, so it wins over both.
    if (stile.Ha(FTerminaleStile::Attenuato))
        primo = Mescola(primo, sfondo);
    if (stile.Ha(FTerminaleStile::Nascosto))
        primo = sfondo;
    return {primo, sfondo};
}

std::uint32_t FTerminalePittore::Mescola(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t r = 0;
    // Channels are summed one at a time so that no carry spills into the next: 0xFF0000 with
    // 0x000000 gives 0x7F0000.
    for (int shift = 0; shift <= 16; shift += 8)
        r |= ((((a >> shift) & 0xFFu) + ((b >> shift) & 0xFFu)) / 2) << shift;
    return r;
}

std::uint32_t FTerminalePittore::SfondoDiSerie(const FTerminaleFoto& t)
{
    return t.SchermoInverso ? t.ColoreTesto : t.ColoreSfondo;
}

const QBrush& FTerminalePittore::Pennello(std::uint32_t colore)
{
    // The reference points into the cache and holds only until a later call inserts or clears, so
    // callers use it at once or ask for no other brush while they keep it.
    const auto trovato = pennelli_.constFind(colore);
    if (trovato != pennelli_.constEnd())
        return *trovato;
    if (pennelli_.size() > MassimoPennelli)
        pennelli_.clear();
    return *pennelli_.insert(colore, QBrush(QColor::fromRgb(colore)));
}

const QPen& FTerminalePittore::Penna(std::uint32_t colore)
{
    const auto trovato = penne_.constFind(colore);
    if (trovato != penne_.constEnd())
        return *trovato;
    if (penne_.size() > MassimoPennelli)
        penne_.clear();
    return *penne_.insert(colore, QPen(QColor::fromRgb(colore), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
}

int FTerminalePittore::Disegna(QPainter& p, const FTerminaleFoto& t, const FDisegnoVista& v)
{
    margine_ = v.Margine;
    sinistra_ = v.Margine + v.Sinistra;
    larghezza_ = caratteri_.LarghezzaCella();
    altezza_ = caratteri_.AltezzaCella();
    pennaPronta_ = false;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    const std::uint32_t sfondo = SfondoDiSerie(t);
    p.fillRect(v.Area, Pennello(sfondo));

    int disegnate = 0;
    for (int i = 0; i < t.Righe; ++i) {
        const FTerminaleLineaFoto& riga = t.Linee[static_cast<std::size_t>(i)];
        if (!riga.Presente)
            continue;
        const double y = margine_ + i * altezza_;
        const int n = riga.Lunghezza();
        Prepara(t, riga, n);
        DisegnaSfondi(p, n, y, sfondo);
        DisegnaScelta(p, riga.Campata, y);
        DisegnaTrovate(p, t, riga, y);
        DisegnaTesto(p, riga, n, y);
        if (v.Sinistra > 0)
            DisegnaOra(p, t, riga.Ora, y);
        if (v.Registro)
            v.Registro->Disegnata(i, riga);
        ++disegnate;
    }
    if (v.Scorrimento == 0 && t.CursoreVisibile)
        DisegnaCursore(p, t, v);
    return disegnate;
}

void FTerminalePittore::Prepara(const FTerminaleFoto& t, const FTerminaleLineaFoto& riga, int n)
{
    celle_.resize(static_cast<std::size_t>(n));
    primiPiani_.resize(static_cast<std::size_t>(n));
    sfondi_.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const FTerminaleCella c = riga.Cella(i);
        celle_[i] = c;
        // Neighbouring cells mostly share a style, so the colours are resolved once where a style
        // starts and copied along from the cell before.
        if (i > 0 && c.StessoStile(celle_[i - 1])) {
            primiPiani_[i] = primiPiani_[i - 1];
            sfondi_[i] = sfondi_[i - 1];
            continue;
        }
        const auto [primo, sfondo] = Colori(t, c.Stile());
        primiPiani_[i] = primo;
        sfondi_[i] = sfondo;
    }
}

void FTerminalePittore::DisegnaSfondi(QPainter& p, int n, double y, std::uint32_t sfondo)
{
    int i = 0;
    while (i < n) {
        const std::uint32_t colore = sfondi_[i];
        int j = i + 1;
        while (j < n && sfondi_[j] == colore)
            ++j;
        if (colore != sfondo)
            p.fillRect(QRectF(sinistra_ + i * larghezza_, y, (j - i) * larghezza_, altezza_), Pennello(colore));
        i = j;
    }
}

void FTerminalePittore::DisegnaScelta(QPainter& p, std::pair<int, int> campata, double y)
{
    const auto [da, a] = campata;
    if (a >= da)
        p.fillRect(QRectF(sinistra_ + da * larghezza_, y, (a - da + 1) * larghezza_, altezza_), ColoreScelta());
}

void FTerminalePittore::DisegnaTrovate(QPainter& p, const FTerminaleFoto& t, const FTerminaleLineaFoto& riga,
                                       double y)
{
    if (riga.Trovate.empty())
        return;
    // The theme's yellow: half way to the background for every match, whole and framed for the current one.
    const std::uint32_t giallo = t.Tavolozza[3];
    const std::uint32_t tenue = Mescola(giallo, SfondoDiSerie(t));
    for (const auto& [da, a] : riga.Trovate) {
        const QRectF r(sinistra_ + da * larghezza_, y, (a - da + 1) * larghezza_, altezza_);
        if (da == riga.Attuale) {
            p.fillRect(r, Pennello(giallo));
            p.setPen(Penna(t.SchermoInverso ? t.ColoreSfondo : t.ColoreTesto));
            p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
            pennaPronta_ = false;
        } else {
            p.fillRect(r, Pennello(tenue));
        }
    }
}

void FTerminalePittore::DisegnaTesto(QPainter& p, const FTerminaleLineaFoto& riga, int n, double y)
{
    int i = 0;
    while (i < n) {
        const FTerminaleCella c = celle_[i];
        if (c.Larghezza() == 0 || c.EVuota()) {
            ++i;
            continue;
        }
        if (c.Larghezza() == 2) {
            Colore(p, primiPiani_[i]);
            const std::uint16_t attributi = c.Stile().Attributi;
            Centrato(p, riga, i, FacciaDi(attributi), sinistra_ + i * larghezza_, 2 * larghezza_, y);
            Decorazioni(p, i, 2, y, primiPiani_[i], attributi);
            i += 2;
            continue;
        }
        int j = i + 1;
        int ultima = i;
        while (j < n && celle_[j].Larghezza() == 1 && celle_[j].StessoStile(c)) {
            if (!celle_[j].EVuota())
                ultima = j;
            ++j;
        }
        DisegnaCorsa(p, riga, i, ultima + 1, j, y);
        i = j;
    }
}

void FTerminalePittore::DisegnaCorsa(QPainter& p, const FTerminaleLineaFoto& riga, int primo, int fineTesto,
                                     int fine, double y)
{
    const std::uint16_t attributi = celle_[primo].Stile().Attributi;
    const int faccia = FacciaDi(attributi);
    const std::uint32_t colore = primiPiani_[primo];
    const int celle = fineTesto - primo;

    // The common case goes straight to glyphs: single code points the font has.
    bool glifi = true;
    bool spazi = true;
    qreal totale = 0;
    glifi_.clear();
    avanzi_.clear();
    for (int k = primo; k < fineTesto; ++k) {
        const FTerminaleCella c = celle_[k];
        if (c.Grappolo()) {
            glifi = false;
            spazi = false;
            break;
        }
        const char32_t cp = c.EVuota() ? U' ' : c.CodicePunto();
        if (!Spazio(cp))
            spazi = false;
        if (glifi) {
            const FGlifo g = caratteri_.Glifo(faccia, cp);
            if (g.Valido) {
                glifi_.push_back(g.Indice);
                avanzi_.push_back(g.Avanzo);
                totale += g.Avanzo;
            } else {
                glifi = false;
            }
        }
        if (!glifi && !spazi)
            break;
    }
    // Only white space: nothing to see but the decorations.
    if (!spazi) {
        Colore(p, colore);
        const double x0 = sinistra_ + primo * larghezza_;
        if (glifi) {
            posizioni_.resize(glifi_.size());
            const bool unPezzo = std::abs(totale - celle * larghezza_) <= 0.5;
            std::size_t m = 0;
            qreal x = x0;
            for (int k = primo; k < fineTesto; ++k) {
                const std::size_t g = static_cast<std::size_t>(k - primo);
                if (!celle_[k].EVuota() && celle_[k].CodicePunto() != U' ') {
                    glifi_[m] = glifi_[g];
                    posizioni_[m] = QPointF(
                        unPezzo ? x : sinistra_ + k * larghezza_ + std::max(0.0, (larghezza_ - avanzi_[g]) / 2),
                        y + caratteri_.Linea());
                    ++m;
                }
                x += avanzi_[g];
            }
            Glifi(p, faccia, static_cast<int>(m));
        } else {
            // Clusters or characters from fallback fonts: each cell as the toolkit lays it out.
            avanzi_.clear();
            totale = 0;
            for (int k = primo; k < fineTesto; ++k) {
                avanzi_.push_back(Avanzo(riga, k, faccia));
                totale += avanzi_.back();
            }
            const bool unPezzo = std::abs(totale - celle * larghezza_) <= 0.5;
            qreal x = x0;
            for (int k = primo; k < fineTesto; ++k) {
                const qreal a = avanzi_[static_cast<std::size_t>(k - primo)];
                if (!celle_[k].EVuota() && unPezzo)
                    Cella(p, riga, k, faccia, x, y);
                else if (!celle_[k].EVuota())
                    Centrato(p, riga, k, faccia, sinistra_ + k * larghezza_, larghezza_, y);
                x += a;
            }
        }
    }
    Decorazioni(p, primo, fine - primo, y, colore, attributi);
}

qreal FTerminalePittore::Avanzo(const FTerminaleLineaFoto& riga, int colonna, int faccia)
{
    const FTerminaleCella c = riga.Cella(colonna);
    // The font's own glyph is tried first and layout second, the same order as in Cella; the two
    // have to agree, or text would be centred by an advance other than the one drawn.
    if (!c.Grappolo()) {
        const FGlifo g = caratteri_.Glifo(faccia, c.EVuota() ? U' ' : c.CodicePunto());
        if (g.Valido)
            return g.Avanzo;
    }
    return caratteri_.Forma(faccia, c.EVuota() ? QStringLiteral(" ") : riga.Carattere(colonna)).Avanzo;
}

void FTerminalePittore::Cella(QPainter& p, const FTerminaleLineaFoto& riga, int colonna, int faccia, qreal sinistra,
                              double y)
{
    const FTerminaleCella c = riga.Cella(colonna);
    if (c.EVuota())
        return;
    const double base = y + caratteri_.Linea();
    if (!c.Grappolo()) {
        const FGlifo g = caratteri_.Glifo(faccia, c.CodicePunto());
        if (g.Valido) {
            glifi_.assign(1, g.Indice);
            posizioni_.assign(1, QPointF(sinistra, base));
            Glifi(p, faccia, 1);
            return;
        }
    }
    // The cached runs have their baseline at y = 0, so the origin passed here is the baseline of
    // the cell.
    for (const QGlyphRun& corsa : caratteri_.Forma(faccia, riga.Carattere(colonna)).Corse)
        p.drawGlyphRun(QPointF(sinistra, base), corsa);
}

void FTerminalePittore::Centrato(QPainter& p, const FTerminaleLineaFoto& riga, int colonna, int faccia,
                                 double sinistra, double ampiezza, double y)
{
    if (riga.Cella(colonna).EVuota())
        return;
    const qreal a = Avanzo(riga, colonna, faccia);
    if (a <= ampiezza + 0.5) {
        Cella(p, riga, colonna, faccia, sinistra + std::max(0.0, (ampiezza - a) / 2), y);
        return;
    }
    Ridotto(p, riga, colonna, faccia, sinistra, ampiezza, a, y);
}

void FTerminalePittore::Ridotto(QPainter& p, const FTerminaleLineaFoto& riga, int colonna, int faccia,
                                double sinistra, double ampiezza, qreal avanzo, double y)
{
    // A glyph wider than its cells (mostly from a fallback font of another design) is scaled down
    // about the baseline, so that it neither covers its neighbours nor moves the grid.
    const double base = y + caratteri_.Linea();
    const double scala = ampiezza / avanzo;
    p.save();
    p.translate(sinistra, base);
    p.scale(scala, scala);
    p.translate(-sinistra, -base);
    Cella(p, riga, colonna, faccia, sinistra, y);
    p.restore();
}

void FTerminalePittore::Glifi(QPainter& p, int faccia, int n)
{
    if (n <= 0)
        return;
    corsa_.setRawFont(caratteri_.Grezzo(faccia));
    // The glyph run refers to these buffers without copying them, so they must not change or be
    // resized before the draw call below is done. Positions are already in painter coordinates,
    // hence the origin at (0, 0).
    corsa_.setRawData(glifi_.data(), posizioni_.data(), n);
    p.drawGlyphRun(QPointF(0, 0), corsa_);
}

void FTerminalePittore::Colore(QPainter& p, std::uint32_t colore)
{
    // Setting the pen is skipped when it already has this colour, which holds only as long as pens
    // are set through this method during a frame.
    if (pennaPronta_ && colore == colorePenna_)
        return;
    p.setPen(Penna(colore));
    colorePenna_ = colore;
    pennaPronta_ = true;
}

void FTerminalePittore::Decorazioni(QPainter& p, int primo, int celle, double y, std::uint32_t colore,
                                    std::uint16_t attributi)
{
    if ((attributi & BitDecorazioni) == 0)
        return;
    // Lines of width 1 with flat ends, filled as thin rectangles: the same pixels, a tenth of the time of
    // stroking them.
    const QBrush& pennello = Pennello(colore);
    const double x0 = sinistra_ + primo * larghezza_;
    const double ampiezza = celle * larghezza_;
    const auto linea = [&](double yy) { p.fillRect(QRectF(x0, yy - 0.5, ampiezza, 1.0), pennello); };
    if (attributi & (FTerminaleStile::Sottolineato | FTerminaleStile::DoppiaSottolineatura))
        linea(y + altezza_ - 1.5);
    if (attributi & FTerminaleStile::DoppiaSottolineatura)
        linea(y + altezza_ - 3.5);
    if (attributi & FTerminaleStile::Barrato)
        linea(y + altezza_ * 0.5);
    if (attributi & FTerminaleStile::Sopralineato)
        linea(y + 0.5);
}

void FTerminalePittore::DisegnaCursore(QPainter& p, const FTerminaleFoto& t, const FDisegnoVista& v)
{
    const int riga = t.CursoreRiga;
    const int colonna = t.CursoreColonna;
    if (riga < 0 || riga >= t.Righe || colonna < 0 || colonna >= t.Colonne)
        return;
    const FTerminaleLineaFoto& r =
        t.Linee[static_cast<std::size_t>(riga)].Presente ? t.Linee[static_cast<std::size_t>(riga)] : t.RigaCursore;
    const FTerminaleCella c = colonna < r.Lunghezza() ? r.Cella(colonna) : FTerminaleCella::Vuota({});
    const QRectF rett(sinistra_ + colonna * larghezza_, margine_ + riga * altezza_,
                      larghezza_ * (c.Larghezza() == 2 ? 2 : 1), altezza_);
    const FTerminaleStile stile = c.Stile();
    const auto [primo, sfondo] = Colori(t, stile);
    switch (t.FormaCursore) {
    case 3:
    case 4:
        p.fillRect(QRectF(rett.left(), rett.bottom() - 2, rett.width(), 2), Pennello(primo));
        return;
    case 5:
    case 6:
        p.fillRect(QRectF(rett.left(), rett.top(), 2, rett.height()), Pennello(primo));
        return;
    default:
        break;
    }
    if (v.Fuoco) {
        p.fillRect(rett, Pennello(primo));
        if (colonna < r.Lunghezza()) {
            Colore(p, sfondo);
            Centrato(p, r, colonna, FacciaDi(stile.Attributi), rett.left(), rett.width(), rett.top());
        }
    } else {
        Colore(p, primo);
        p.setBrush(Qt::NoBrush);
        p.drawRect(rett.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void FTerminalePittore::DisegnaOra(QPainter& p, const FTerminaleFoto& t, std::int64_t ora, double y)
{
    if (ora == 0)
        return;
    // Dimmer than the text, so the eye keeps to the text.
    Colore(p, Mescola(t.ColoreDa(-1, false), SfondoDiSerie(t)));
    p.setFont(caratteri_.Font(0));
    const QString testo = QDateTime::fromMSecsSinceEpoch(ora).toString(QStringLiteral("HH:mm:ss.zzz"));
    p.drawText(QRectF(margine_, y, sinistra_ - margine_, altezza_), Qt::AlignLeft | Qt::AlignVCenter, testo);
}

} // namespace FONDA::RENDER
