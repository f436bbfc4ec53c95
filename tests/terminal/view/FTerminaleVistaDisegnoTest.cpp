// What the view draws, checked pixel by pixel on images rendered offscreen.
#include "VistaProva.h"

#include <QPainter>

#include <cstdlib>
#include <vector>

using FONDA::RENDER::FTerminaleVista;
using Nivara::Test::VistaProva;

namespace {

// Colour wanted at the centre of one cell, as 0xRRGGBB: Pixel() masks the alpha off, so none is
// given here.
struct Atteso {
    int Riga;
    int Colonna;
    QRgb Colore;
};

struct CasoColori {
    const char* Nome;
    const char* Ingresso;
    std::vector<Atteso> Celle;
};

// U+2588 FULL BLOCK: its middle is pure text colour.
#define PIENO "\xE2\x96\x88"

// Largest difference in a single channel, not a sum: 0x102030 against 0x112233 gives 3, from blue.
int Distanza(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Masks the alpha and pads to six digits, so 0x010203 reads 010203 in a failure message instead of
// a decimal number.
std::string Hex(QRgb c)
{
    return QString::number(c & 0xFFFFFF, 16).rightJustified(6, QLatin1Char('0')).toStdString();
}

} // namespace

class VistaDisegno : public VistaProva {};

TEST_F(VistaDisegno, ColoriDelleCelle)
{
    // Blanks show the background and PIENO the text colour, so a pair of them samples both. Dim
    // white on black gives (255 + 0) / 2 = 127, 0x7F. Palette index 196 is 16 + 36 * 5, full red,
    // and 21 is 16 + 5, full blue; the last blank stays blue because the second sequence changes
    // the text colour alone.
    const CasoColori casi[] = {
        {"inverso: fondo e testo scambiati", "\x1b[7m " PIENO, {{0, 0, 0xD4D4D4}, {0, 1, 0x1E1E1E}, {0, 5, 0x1E1E1E}}},
        {"schermo inverso: le celle inverse tornano normali",
         "\x1b[?5h\x1b[7m " PIENO "\x1b[0m" PIENO,
         {{0, 0, 0x1E1E1E}, {0, 1, 0xD4D4D4}, {0, 2, 0x1E1E1E}, {1, 0, 0xD4D4D4}}},
        {"attenuato: media di testo e fondo", "\x1b[2;38;2;255;255;255;48;2;0;0;0m" PIENO " ",
         {{0, 0, 0x7F7F7F}, {0, 1, 0x000000}}},
        {"nascosto: solo il fondo", "\x1b[8;41m" PIENO, {{0, 0, 0xCD3131}}},
        {"colori della tavolozza e diretti", "\x1b[38;5;196;48;5;21m" PIENO "\x1b[38;2;1;2;3m" PIENO " ",
         {{0, 0, 0xFF0000}, {0, 1, 0x010203}, {0, 2, 0x0000FF}}},
    };
    for (const CasoColori& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        // A new view for each case, so attributes and the inverse screen mode set by one do not
        // reach the next.
        FTerminaleVista& v = Vista(8, 3, 0, false);
        // Hides the cursor, which would otherwise be drawn in the cell after the text.
        v.Terminale().Ricevi("\x1b[?25l");
        v.Terminale().Ricevi(caso.Ingresso);
        const QImage img = v.Immagine();
        for (const Atteso& a : caso.Celle)
            EXPECT_EQ(Hex(Pixel(img, a.Riga, a.Colonna)), Hex(a.Colore)) << "cella " << a.Riga << "," << a.Colonna;
    }
}

TEST_F(VistaDisegno, SceltaSopraIlFondoESottoIlTesto)
{
    FTerminaleVista& v = Vista(8, 2, 0, false);
    v.Terminale().Ricevi("\x1b[?25l\x1b[44m   " PIENO);
    v.SceltaDa = {0, 0};
    // Both ends belong to the selection: cells 0 to 3 are covered and cell 4 is the first one
    // outside.
    v.SceltaA = {0, 3};
    const QImage img = v.Immagine();
    // 0x4080FF at alpha 0x6E over 0x2472C8.
    const auto sopra = [](int f, int s) { return f + (s - f) * 0x6E / 255.0; };
    // For red: 36 + (64 - 36) * 110 / 255 = 48.08, cut to 48.
    const QRgb atteso = qRgb(int(sopra(0x24, 0x40)), int(sopra(0x72, 0x80)), int(sopra(0xC8, 0xFF)));
    // The tolerance of 2 per channel leaves room for rounding in the blend.
    EXPECT_LE(Distanza(Pixel(img, 0, 0), atteso), 2) << Hex(Pixel(img, 0, 0));
    EXPECT_EQ(Hex(Pixel(img, 0, 3)), Hex(0xD4D4D4)); // text stays on top
    EXPECT_EQ(Hex(Pixel(img, 0, 4)), Hex(0x1E1E1E)); // past the end: untouched
    // A start row of -1 means no selection, so the cell goes back to its plain background.
    v.SceltaDa.Riga = -1;
    EXPECT_EQ(Hex(Pixel(v.Immagine(), 0, 0)), Hex(0x2472C8));
}

TEST_F(VistaDisegno, LineeDiDecorazione)
{
    struct Caso {
        const char* Sgr;
        std::vector<double> Linee; // distance from the top of the cell, as a fraction of the height or in units
    };
    FTerminaleVista& v = Vista(6, 2, 0, false);
    const double h = v.AltezzaCella();
    // Each number is the centre of a line one pixel thick, counted down from the cell's top. With
    // a height of 19, "4" expects 17.5, which is the centre of pixel row 17.
    const Caso casi[] = {
        {"4", {h - 1.5}},
        {"21", {h - 3.5, h - 1.5}},
        {"9", {h * 0.5}},
        {"53", {0.5}},
        {"9;53", {0.5, h * 0.5}},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Sgr);
        // The screen is cleared because the view is shared by the cases. The decorated cells are
        // blanks, so no glyph adds text-coloured pixels to the column scanned below.
        v.Terminale().Ricevi(QStringLiteral("\x1b[?25l\x1b[2J\x1b[H\x1b[%1m  \x1b[0m").arg(caso.Sgr));
        const QImage img = v.Immagine();
        const int x = static_cast<int>(Punto(0, 1).x());
        const int top = static_cast<int>(FTerminaleVista::Margine);
        std::vector<int> righe;
        // Walks down one pixel column through the middle of cell 1 and keeps the rows that have
        // exactly the text colour. They come out from top to bottom, the order in which Linee is
        // written.
        for (int y = top; y < top + static_cast<int>(h); ++y)
            if ((img.pixel(x, y) & 0xFFFFFF) == 0xD4D4D4)
                righe.push_back(y - top);
        // Has to stop the test on a mismatch: the checks below index both vectors and read
        // righe[0].
        ASSERT_EQ(righe.size(), caso.Linee.size());
        for (std::size_t i = 0; i < righe.size(); ++i)
            EXPECT_NEAR(righe[i] + 0.5, caso.Linee[i], 1.0);
        // The line spans the whole run, into the blank of the second cell.
        EXPECT_EQ(img.pixel(static_cast<int>(Punto(0, 0, 0.1).x()), top + righe[0]) & 0xFFFFFF, 0xD4D4D4u);
        // Cell 2 lies just past the decorated run, so the line must have ended before it.
        EXPECT_EQ(img.pixel(static_cast<int>(Punto(0, 2, 0.5).x()), top + righe[0]) & 0xFFFFFF, 0x1E1E1Eu);
    }
}

TEST_F(VistaDisegno, FormeDelCursore)
{
    struct Caso {
        const char* Nome;
        const char* Ingresso;
        bool Fuoco;
        double Fx, Fy;   // a point inside the cursor cell
        QRgb Colore;     // its colour there
    };
    // The hollow block needs two samples, the middle for the background and the top edge for the
    // outline. The last case also samples the top edge, above the ink of the x, to see the block
    // itself in the cell's SGR 32 colour.
    const Caso casi[] = {
        {"blocco pieno con il fuoco", "\x1b[1 q", true, 0.5, 0.5, 0xD4D4D4},
        {"blocco vuoto senza fuoco: dentro", "\x1b[1 q", false, 0.5, 0.5, 0x1E1E1E},
        {"blocco vuoto senza fuoco: bordo", "\x1b[1 q", false, 0.5, 0.0, 0xD4D4D4},
        {"sottolineato: la barra in basso", "\x1b[4 q", true, 0.5, 0.97, 0xD4D4D4},
        {"sottolineato: sopra la barra", "\x1b[4 q", true, 0.5, 0.5, 0x1E1E1E},
        {"barra a sinistra", "\x1b[6 q", true, 0.1, 0.5, 0xD4D4D4},
        {"barra: a destra di essa", "\x1b[6 q", true, 0.7, 0.5, 0x1E1E1E},
        {"nascosto", "\x1b[?25l", true, 0.5, 0.5, 0x1E1E1E},
        {"testo sotto il blocco nel colore del fondo", PIENO "\x1b[D", true, 0.5, 0.5, 0x1E1E1E},
        {"colore del testo della cella", "\x1b[32mx\x1b[D", true, 0.5, 0.0, 0x0DBC79},
    };
    FTerminaleVista& v = Vista(6, 2, 0, true);
    ASSERT_TRUE(Fuoco());
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        // A full reset puts back cursor shape, visibility and colours between cases. The literal
        // is split because c is a hex digit and would be read as part of \x1b.
        v.Terminale().Ricevi("\x1b" "c");
        v.Terminale().Ricevi(caso.Ingresso);
        // Cases without focus take it away from the shared view, so the others have to get it back
        // first.
        if (caso.Fuoco)
            ASSERT_TRUE(Fuoco());
        else
            v.clearFocus();
        ASSERT_EQ(v.hasFocus(), caso.Fuoco);
        EXPECT_EQ(Hex(Pixel(v.Immagine(), 0, 0, caso.Fx, caso.Fy)), Hex(caso.Colore));
    }
}

TEST_F(VistaDisegno, CursoreNonDisegnatoMentreSiScorreIndietro)
{
    FTerminaleVista& v = Vista(6, 2, 50, false);
    for (int i = 0; i < 10; ++i)
        v.Terminale().Ricevi("riga\r\n");
    // After ten line ends the cursor is on the empty last row. This view is not shown and has no
    // focus, so the cursor is a hollow block and its top edge has the text colour.
    EXPECT_EQ(Hex(Pixel(v.Immagine(), 1, 0, 0.5, 0.0)), Hex(0xD4D4D4));
    v.Sfoglia(3);
    EXPECT_EQ(v.Scorrimento(), 3);
    // Row 1 now shows an older "riga"; the sample lies above its letters, so the background is
    // seen unless a cursor is drawn there.
    EXPECT_EQ(Hex(Pixel(v.Immagine(), 1, 0, 0.5, 0.0)), Hex(0x1E1E1E));
}

TEST_F(VistaDisegno, LargoTestoECaratteriSconosciutiNonRomponoIlDisegno)
{
    // Wide and clustered cells and code points no installed font has go through text layout.
    FTerminaleVista& v = Vista(10, 2, 0, false);
    // Columns: the ideograph takes 0 and 1, e with its combining accent 2, the emoji 3 and 4, so
    // PIENO lands in 5. If a width were counted wrongly, the last check would miss it.
    v.Terminale().Ricevi("\x1b[?25l\x1b[41m\xE4\xB8\xAD" "e\xCC\x81\xF0\x9F\x98\x80\x1b[0m" PIENO);
    const QImage img = v.Immagine();
    EXPECT_EQ(Hex(Pixel(img, 0, 1, 0.5, 0.02)), Hex(0xCD3131)); // the wide cell's background covers both halves
    EXPECT_EQ(Hex(Pixel(img, 0, 5)), Hex(0xD4D4D4));
}

TEST_F(VistaDisegno, ImmaginePngSenzaFinestraEAltaRisoluzione)
{
    FTerminaleVista& v = Vista(12, 3, 0, false);
    ASSERT_FALSE(v.isVisible());
    v.Terminale().Ricevi("\x1b[?25l\x1b[42m  ");
    const QByteArray png = v.Png();
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    const QImage letta = QImage::fromData(png, "PNG");
    EXPECT_EQ(letta.size(), v.size());
    EXPECT_EQ(Hex(Pixel(letta, 0, 0)), Hex(0x0DBC79));

    // Twice the pixels, drawn at that resolution: a background edge is sharp on device pixels.
    const QImage doppia = v.Immagine(2.0);
    EXPECT_EQ(doppia.size(), v.size() * 2);
    const int y = static_cast<int>(2 * Punto(0, 0).y());
    // First device pixel of column 2, where the green of the two blanks ends. The pixel before it
    // must be pure green and this one pure background, with no blend between.
    const int bordo = static_cast<int>(std::lround(2 * Punto(0, 2, 0.0).x()));
    EXPECT_EQ(Hex(doppia.pixel(bordo - 1, y) & 0xFFFFFF), Hex(0x0DBC79));
    EXPECT_EQ(Hex(doppia.pixel(bordo, y) & 0xFFFFFF), Hex(0x1E1E1E));

    // With no area there is nothing to encode, and the result is empty rather than a broken image.
    v.resize(0, 0);
    EXPECT_TRUE(v.Png().isEmpty());
}

TEST_F(VistaDisegno, LaCacheDeiPennelliRestaLimitata)
{
    FTerminaleVista& v = Vista(100, 50, 0, false);
    QByteArray tanti;
    // A different background for each of the 5000 cells: the low byte of i goes to red and the
    // high byte to green, so i = 300 gives 44;1;7.
    for (int i = 0; i < 100 * 50; ++i)
        tanti += QStringLiteral("\x1b[48;2;%1;%2;%3m ").arg(i & 0xFF).arg((i >> 8) & 0xFF).arg(7).toUtf8();
    v.Terminale().Ricevi(tanti);
    // Brushes are made while drawing, so the counts below mean something only after this call.
    v.Immagine();
    EXPECT_GT(v.Pennelli(), 0);
    EXPECT_LE(v.Pennelli(), FONDA::RENDER::FTerminalePittore::MassimoPennelli + 1);
}

TEST_F(VistaDisegno, FamigliaDalPrimoCarattereInstallato)
{
    using FONDA::RENDER::FTerminaleCaratteri;
    // These checks need DejaVu Sans Mono installed. In the second list it follows the generic name
    // monospace, yet the result is empty: the generic name ends the search. The third shows that
    // blanks around names and letter case do not matter, and that the name comes back as the list
    // spells it.
    EXPECT_EQ(FTerminaleCaratteri::FamigliaInstallata(FTerminaleVista::FamigliaDiSerie), "DejaVu Sans Mono");
    EXPECT_EQ(FTerminaleCaratteri::FamigliaInstallata("Nessuna Simile, monospace, DejaVu Sans Mono"), "");
    EXPECT_EQ(FTerminaleCaratteri::FamigliaInstallata(" Altra ,  dejavu sans mono"), "dejavu sans mono");

    FTerminaleVista& v = Vista(10, 2, 0, false);
    EXPECT_EQ(v.FamigliaUsata(), "DejaVu Sans Mono");
    const double larghezza = v.LarghezzaCella();
    v.ImpostaFamiglia("Nessuna Simile");
    EXPECT_FALSE(v.FamigliaUsata().isEmpty()); // the toolkit's fixed-pitch font
    v.ImpostaCorpo(26);
    EXPECT_GT(v.LarghezzaCella(), larghezza * 1.5);
}

// A character the chosen font lacks is drawn from a system font that has it, inside its cells (two
// for a wide one): ink in the box, none outside it even when the other font's glyph is wider than
// the cell, and not the box drawn for a code point no font has.
TEST_F(VistaDisegno, CaratteriDaUnAltroFontNelleLoroCelle)
{
    const struct {
        const char* Nome;
        const char* Testo;
        int Celle;
    } casi[] = {
        {"ideogramma", "\xE4\xB8\xAD", 2},                 // U+4E2D
        {"ideogramma grassetto", "\x1b[1m\xE6\xB8\xA9", 2}, // U+6E29
        {"hangul", "\xED\x95\x9C", 2},                     // U+D55C
        {"emoji", "\xF0\x9F\x98\x80", 2},                 // U+1F600
        {"emoji a colori", "\xF0\x9F\x91\x8D", 2},        // U+1F44D
        {"devanagari, stretto", "\xE0\xA4\x95", 1},        // U+0915
        {"simbolo stretto", "\xF0\x9F\x97\xA8", 1},       // U+1F5E8
        {"ebraico", "\xD7\x90", 1},                         // U+05D0
    };
    for (const double corpo : {11.0, 15.0, 24.0}) {
        FTerminaleVista& v = Vista(6, 3, 0, false);
        v.ImpostaCorpo(corpo);
        v.resize(Dimensione(v, 6, 3));
        v.Terminale().Ridimensiona(6, 3);
        // The boxes: code points that no installed font has, wide and narrow.
        v.Terminale().Ricevi("\x1b[?25l\x1b[2;3H\xF0\x96\xBF\xB0");
        const QImage scatolaLarga = v.Immagine();
        v.Terminale().Ricevi("\x1b[2J\x1b[2;3H\xF3\xB0\x80\x80"); // U+F0000, private use
        const QImage scatolaStretta = v.Immagine();
        for (const auto& caso : casi) {
            SCOPED_TRACE(std::string(caso.Nome) + " a " + std::to_string(corpo));
            v.Terminale().Ricevi("\x1b[0m\x1b[2J\x1b[2;3H");
            v.Terminale().Ricevi(caso.Testo);
            const QImage img = v.Immagine();
            const QImage& scatola = caso.Celle == 2 ? scatolaLarga : scatolaStretta;
            const QPointF a = Punto(1, 2, 0.0, 0.0), b = Punto(1, 2 + caso.Celle, 0.0, 1.0);
            const QRect dentro(QPoint(int(std::floor(a.x())), int(std::floor(a.y()))),
                               QPoint(int(std::ceil(b.x())) - 1, int(std::ceil(b.y())) - 1));
            int inchiostro = 0, fuori = 0, diversi = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QRgb c = img.pixel(x, y) & 0xFFFFFFu;
                    const bool segnato = Distanza(c, 0x1E1E1E) > 24;
                    if (!dentro.contains(x, y)) {
                        fuori += segnato;
                        continue;
                    }
                    inchiostro += segnato;
                    diversi += Distanza(c, scatola.pixel(x, y) & 0xFFFFFFu) > 24;
                }
            const int area = dentro.width() * dentro.height();
            EXPECT_GT(inchiostro, area / 25) << "nothing drawn";
            EXPECT_EQ(fuori, 0) << "ink outside its cells";
            EXPECT_GT(diversi, area / 25) << "drawn as the missing-glyph box";
        }
    }
}

// An emoji comes from the colour emoji font when the system has one, not from a monochrome font that
// happens to come first in the fallback list.
TEST_F(VistaDisegno, EmojiDalFontAColori)
{
    ASSERT_FALSE(FONDA::RENDER::FTerminaleCaratteri::FamigliaEmoji().isEmpty()) << "no colour emoji font installed";
    const char* casi[] = {"\xF0\x9F\x98\x80", "\xE2\x9D\xA4\xEF\xB8\x8F", "\xF0\x9F\x9A\x80"}; // U+1F600, U+2764 U+FE0F, U+1F680
    for (const char* testo : casi) {
        SCOPED_TRACE(testo);
        FTerminaleVista& v = Vista(6, 2, 0, false);
        v.ImpostaCorpo(20);
        v.resize(Dimensione(v, 6, 2));
        v.Terminale().Ridimensiona(6, 2);
        v.Terminale().Ricevi(QByteArray("\x1b[?25l\x1b[1;2H") + testo);
        const QImage img = v.Immagine();
        const QPointF a = Punto(0, 1, 0.0, 0.0), b = Punto(0, 3, 0.0, 1.0);
        int colorati = 0;
        for (int y = int(a.y()); y < int(b.y()); ++y)
            for (int x = int(a.x()); x < int(b.x()); ++x) {
                const QRgb c = img.pixel(x, y);
                colorati += std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)}) > 80;
            }
        EXPECT_GT(colorati, 20) << "drawn in the text colour only";
    }
}
