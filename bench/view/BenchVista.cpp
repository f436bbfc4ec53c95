// Drawing time of the terminal view on a 200 x 50 grid filled with mixed styles (colours on every cell,
// bold, italic, underline, strike, faint, wide characters, a selection), offscreen. Not a test: run
// build/.../nivara_bench_view by hand.
//
//   RidisegnoCompleto/*   one full frame drawn into an image (Render), nothing else; "parole" is the mixed
//                         styles screen, "ogni_cella" the worst case, "codice" an ordinary coloured screen;
//   Finestra*             the control in its (offscreen) window: one full repaint; the frame after one line
//                         changed (the tick finds the changed lines, only they are painted); the frame after
//                         one line of output scrolled the screen (pixels moved, the new line drawn).
#include "terminal/view/FTerminaleVista.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

using FONDA::RENDER::FTerminaleVista;

namespace {

constexpr int Colonne = 200;
constexpr int Righe = 50;

enum class Contenuto {
    Parole,    // words of 1 to 8 cells and a blank, each in its own colours and attributes; every ninth a wide pair
    OgniCella, // a glyph in every cell, every cell in a style of its own
    Codice,    // source code in a dark theme: words in the 16 colours, bold keywords, default background
};

std::string Schermo(Contenuto tipo)
{
    std::mt19937 caso(7);
    std::string s = "\x1b[?25h\x1b[H";
    static const char* larghi[] = {"\xE4\xB8\xAD\xE6\x96\x87", "\xE6\x97\xA5\xE6\x9C\xAC", "\xED\x95\x9C\xEA\xB8\x80"};
    static const char* attributi[] = {"", "1;", "3;", "4;", "1;3;", "2;", "9;", ""};
    for (int r = 0; r < Righe; ++r) {
        s += "\x1b[" + std::to_string(r + 1) + ";1H";
        int c = 0;
        int parola = 0;
        while (c < Colonne) {
            if (tipo == Contenuto::Codice) {
                s += "\x1b[0;" + std::string(caso() % 5 == 0 ? "1;" : "") + "3" + std::to_string(caso() % 8) + "m";
                const int lunghezza = std::min<int>(1 + caso() % 10, Colonne - c);
                for (int k = 0; k < lunghezza; ++k)
                    s += static_cast<char>('a' + caso() % 26);
                c += lunghezza;
                for (int k = 1 + caso() % 3; k > 0 && c < Colonne; --k, ++c)
                    s += ' ';
                continue;
            }
            std::string stile = "\x1b[0;" + std::string(attributi[caso() % 8]) + "38;5;" + std::to_string(caso() % 256);
            if (caso() % 3 == 0)
                stile += ";48;2;" + std::to_string(caso() % 256) + ";" + std::to_string(caso() % 256) + ";" +
                         std::to_string(caso() % 256);
            else
                stile += ";48;5;" + std::to_string(caso() % 256);
            s += stile + "m";
            if (tipo == Contenuto::Parole && ++parola % 9 == 0 && c + 5 <= Colonne) {
                s += larghi[caso() % 3];
                s += ' ';
                c += 5;
                continue;
            }
            const int lunghezza = tipo == Contenuto::OgniCella ? 1 : std::min<int>(1 + caso() % 8, Colonne - c);
            for (int k = 0; k < lunghezza; ++k)
                s += static_cast<char>('!' + caso() % 94);
            c += lunghezza;
            if (tipo == Contenuto::Parole && c < Colonne) {
                s += ' ';
                ++c;
            }
        }
    }
    s += "\x1b[0m\x1b[25;10H";
    return s;
}

std::unique_ptr<FTerminaleVista> Vista(Contenuto tipo)
{
    auto vista = std::make_unique<FTerminaleVista>(1000);
    const double w = 2 * FTerminaleVista::Margine + Colonne * vista->LarghezzaCella();
    const double h = 2 * FTerminaleVista::Margine + Righe * vista->AltezzaCella();
    vista->resize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
    vista->Terminale().Ridimensiona(Colonne, Righe);
    vista->Terminale().Ricevi(QByteArray::fromStdString(Schermo(tipo)));
    vista->SceltaDa = {10, 20};
    vista->SceltaA = {30, 150};
    return vista;
}

void RidisegnoCompleto(benchmark::State& stato, Contenuto tipo, qreal scala)
{
    const auto vista = Vista(tipo);
    QImage immagine(static_cast<int>(std::ceil(vista->width() * scala)),
                    static_cast<int>(std::ceil(vista->height() * scala)), QImage::Format_RGB32);
    immagine.setDevicePixelRatio(scala);
    const auto disegna = [&] {
        QPainter p(&immagine);
        vista->Render(p);
    };
    disegna(); // glyph and brush caches warm, as after the first frame on screen
    for (auto _ : stato) {
        disegna();
        benchmark::ClobberMemory();
    }
}

void FinestraCompleta(benchmark::State& stato)
{
    const auto vista = Vista(Contenuto::Parole);
    vista->show();
    QApplication::processEvents();
    for (auto _ : stato)
        vista->repaint();
}

void FinestraUnaRiga(benchmark::State& stato)
{
    const auto vista = Vista(Contenuto::Parole);
    vista->show();
    QApplication::processEvents();
    int giro = 0;
    for (auto _ : stato) {
        // One line rewritten in a new style (a status line, a progress bar), then the frame for it.
        ++giro;
        const QByteArray riga = QByteArray("\x1b[40;1H\x1b[3") + QByteArray::number(giro % 8) + "mstato " +
                                QByteArray::number(giro) + QByteArray(150, '=') + "\x1b[K";
        vista->Terminale().Ricevi(riga);
        vista->Batti();
        QApplication::processEvents();
    }
}

void FinestraScorre(benchmark::State& stato)
{
    const auto vista = Vista(Contenuto::Parole);
    vista->Terminale().Ricevi("\x1b[50;1H");
    vista->show();
    QApplication::processEvents();
    int giro = 0;
    for (auto _ : stato) {
        // Output one line per frame at the bottom: the screen scrolls by one line.
        ++giro;
        const QByteArray riga = QByteArray("\r\n\x1b[3") + QByteArray::number(giro % 8) + "mriga " +
                                QByteArray::number(giro) + " " + QByteArray(120, 'x') + "\x1b[0m";
        vista->Terminale().Ricevi(riga);
        vista->Batti();
        QApplication::processEvents();
    }
}

} // namespace

BENCHMARK_CAPTURE(RidisegnoCompleto, parole, Contenuto::Parole, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RidisegnoCompleto, parole_hidpi_2x, Contenuto::Parole, 2.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RidisegnoCompleto, ogni_cella, Contenuto::OgniCella, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RidisegnoCompleto, codice, Contenuto::Codice, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(FinestraCompleta)->Unit(benchmark::kMillisecond);
BENCHMARK(FinestraUnaRiga)->Unit(benchmark::kMillisecond);
BENCHMARK(FinestraScorre)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
