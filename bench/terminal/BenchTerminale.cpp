// Throughput of the terminal model against libvterm and libtsm on the same byte streams
// (at least 32 MiB each, fed in 4096-byte chunks, 200 x 50 grid and some at 80 x 24, 10000
// scrollback rows), and the memory the model's scrollback takes per cell and for ten tabs.
#include "terminal/model/FTerminale.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libtsm.h>
#include <vterm.h>
}

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Colonne = 200;
constexpr int Righe = 50;
constexpr int Storico = 10000;
constexpr std::size_t Pezzo = 4096;
// 32 × 1,048,576 = 33,554,432 bytes. A lower bound: Riempi adds whole blocks, so a stream ends a
// little past it.
constexpr std::size_t Minimo = 32u << 20;

using Flusso = std::string;

// The generator's result type can be wider than unsigned, and the %u conversions below need
// exactly an unsigned. modulo must not be 0.
unsigned U(std::mt19937& caso, unsigned modulo)
{
    return static_cast<unsigned>(caso() % modulo);
}

// Repeats a generated block until the stream reaches the minimum size.
Flusso Riempi(const std::function<void(Flusso&, std::mt19937&)>& blocco, const std::string& inizio = {})
{
    Flusso f = inizio;
    // The fixed seed gives each call the same sequence, so the three engines and repeated runs are
    // compared on the same bytes.
    std::mt19937 caso(12345);
    // Size is checked only between blocks, so no escape sequence or character is cut at the end of
    // the stream. A block must append something each time or the loop would not end; the line
    // generators add at least their CR LF.
    while (f.size() < Minimo)
        blocco(f, caso);
    return f;
}

// Expects a valid code point; nothing is checked. Example: 0x301 takes the two-byte branch, 0xC0 |
// 0x0C and 0x80 | 0x01, giving CC 81; 0x1F3FD takes the last one and gives F0 9F 8F BD.
std::string Utf8(char32_t cp)
{
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

const Flusso& RigheAscii()
{
    static const Flusso f = Riempi([](Flusso& s, std::mt19937& c) {
        // 0 to 199 characters, one short of the grid's width at most, so a line never wraps and
        // each CR LF accounts for exactly one row.
        const int n = static_cast<int>(c() % Colonne);
        for (int i = 0; i < n; ++i)
            s += static_cast<char>(0x20 + c() % 95);
        s += "\r\n";
    });
    return f;
}

const Flusso& SgrDenso()
{
    static const Flusso f = Riempi([](Flusso& s, std::mt19937& c) {
        // The longest cell, with every number at 255, is 29 characters plus the terminator.
        char buffer[64];
        for (int i = 0; i < Colonne; ++i) {
            // A new indexed foreground and a new RGB background for each cell, so no two
            // neighbours can be handled as one run except by chance. The character runs from '!'
            // to '~', never a space.
            std::snprintf(buffer, sizeof buffer, "\x1b[38;5;%u;48;2;%u;%u;%um%c", U(c, 256), U(c, 256), U(c, 256), U(c, 256),
                          static_cast<char>('!' + U(c, 94)));
            s += buffer;
        }
        s += "\r\n";
    });
    return f;
}

const Flusso& CursoreAlternativo()
{
    static const Flusso f = Riempi(
        [](Flusso& s, std::mt19937& c) {
            char buffer[32];
            // Cursor positions count from 1, hence 1 + U: rows 1 to 50, columns 1 to 200. A run of
            // up to 12 letters that starts near the right edge can go past it.
            std::snprintf(buffer, sizeof buffer, "\x1b[%u;%uH", 1 + U(c, Righe), 1 + U(c, Colonne));
            s += buffer;
            for (int i = 0, n = 1 + static_cast<int>(c() % 12); i < n; ++i)
                s += static_cast<char>('a' + c() % 26);
        },
        "\x1b[?1049h");
    return f;
}

const Flusso& TestoUtf8()
{
    static const std::vector<std::string> pezzi = [] {
        std::vector<std::string> p;
        for (char32_t cp : {U'中', U'文', U'字', U'日', U'本', U'語', U'한', U'국', U'어', U'ｱ'})
            p.push_back(Utf8(cp));
        for (char32_t cp : {U'😀', U'🚀', U'🎉', U'👍'})
            p.push_back(Utf8(cp));
        p.push_back(Utf8(U'👍') + Utf8(0x1F3FD));                    // skin tone
        p.push_back(Utf8(0x1F468) + Utf8(0x200D) + Utf8(0x1F469));   // ZWJ sequence
        p.push_back(Utf8(0x1F1EE) + Utf8(0x1F1F9));                  // flag
        p.push_back(Utf8(0x2764) + Utf8(0xFE0F));                    // emoji presentation
        p.push_back(Utf8(U'e') + Utf8(0x301));                       // combining acute
        p.push_back(Utf8(U'a') + Utf8(0x308) + Utf8(0x323));         // two marks
        for (const char* w : {"città ", "perché ", "übermäßig ", "naïve ", "Ελληνικά ", "русский ", "the ", "of "})
            p.push_back(w);
        return p;
    }();
    static const Flusso f = Riempi([](Flusso& s, std::mt19937& c) {
        int colonne = 0;
        const int n = static_cast<int>(c() % Colonne);
        while (colonne < n) {
            s += pezzi[c() % pezzi.size()];
            // Each piece counts as two columns whatever its real width: e with its accent takes
            // one, "Ελληνικά " nine. n is therefore a rough target, and some rows can wrap.
            colonne += 2;
        }
        s += "\r\n";
    });
    return f;
}

const Flusso& RegioneCheScorre()
{
    static const Flusso f = Riempi(
        [](Flusso& s, std::mt19937& c) {
            const int n = static_cast<int>(c() % Colonne);
            for (int i = 0; i < n; ++i)
                s += static_cast<char>(0x20 + c() % 95);
            s += "\r\n";
        },
        "\x1b[5;45r\x1b[45;1H");
    // Scrolling is confined to rows 5 to 45. Setting the margins sends the cursor home, so it is
    // moved to row 45 afterwards; from there each CR LF scrolls the region at once.
    return f;
}

// --- The three engines behind one shape ---

struct Modello {
    explicit Modello(int colonne = Colonne, int righe = Righe) : t(colonne, righe, Storico) {}
    FONDA::RENDER::FTerminale t;
    void Ricevi(const char* d, std::size_t n) { t.Ricevi(d, static_cast<qsizetype>(n)); }
};

struct LibVterm {
    VTerm* vt;
    VTermScreen* schermo;
    // The scrollback a program would keep: a ring of copied rows.
    int larghezza;
    std::vector<VTermScreenCell> storico;
    std::size_t prossima = 0;
    static int Spingi(int colonne, const VTermScreenCell* celle, void* io)
    {
        auto* self = static_cast<LibVterm*>(io);
        std::memcpy(&self->storico[self->prossima * static_cast<std::size_t>(self->larghezza)], celle,
                    sizeof(VTermScreenCell) * static_cast<std::size_t>(std::min(colonne, self->larghezza)));
        self->prossima = (self->prossima + 1) % Storico;
        return 1;
    }
    VTermScreenCallbacks richiami{};
    explicit LibVterm(int colonne = Colonne, int righe = Righe)
        : vt(vterm_new(righe, colonne)), schermo(nullptr), larghezza(colonne),
          storico(static_cast<std::size_t>(colonne) * Storico)
    {
        vterm_set_utf8(vt, 1);
        schermo = vterm_obtain_screen(vt);
        vterm_screen_enable_altscreen(schermo, 1);
        richiami.sb_pushline = &Spingi;
        vterm_screen_set_callbacks(schermo, &richiami, this);
        vterm_screen_reset(schermo, 1);
    }
    ~LibVterm() { vterm_free(vt); }
    void Ricevi(const char* d, std::size_t n) { vterm_input_write(vt, d, n); }
};

struct LibTsm {
    tsm_screen* schermo = nullptr;
    tsm_vte* vte = nullptr;
    static void Scrivi(tsm_vte*, const char*, size_t, void*) {}
    explicit LibTsm(int colonne = Colonne, int righe = Righe)
    {
        tsm_screen_new(&schermo, nullptr, nullptr);
        tsm_screen_resize(schermo, static_cast<unsigned>(colonne), static_cast<unsigned>(righe));
        tsm_screen_set_max_sb(schermo, Storico);
        tsm_vte_new(&vte, schermo, &Scrivi, nullptr, nullptr, nullptr);
    }
    ~LibTsm()
    {
        tsm_vte_unref(vte);
        tsm_screen_unref(schermo);
    }
    void Ricevi(const char* d, std::size_t n) { tsm_vte_input(vte, d, n); }
};

template <typename Motore>
void Misura(benchmark::State& stato, const Flusso& (*flusso)(), int colonne = Colonne, int righe = Righe)
{
    const Flusso& f = flusso();
    Motore m(colonne, righe);
    for (auto _ : stato) {
        for (std::size_t i = 0; i < f.size(); i += Pezzo)
            m.Ricevi(f.data() + i, std::min(Pezzo, f.size() - i));
        benchmark::ClobberMemory();
    }
    stato.SetBytesProcessed(static_cast<int64_t>(stato.iterations()) * static_cast<int64_t>(f.size()));
    stato.counters["MiB/s"] = benchmark::Counter(static_cast<double>(f.size()) / (1024.0 * 1024.0),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void Nivara(benchmark::State& s, const Flusso& (*f)()) { Misura<Modello>(s, f); }
void Vterm(benchmark::State& s, const Flusso& (*f)()) { Misura<LibVterm>(s, f); }
void Tsm(benchmark::State& s, const Flusso& (*f)()) { Misura<LibTsm>(s, f); }
// The same streams on an 80 x 24 grid (lines longer than 80 columns wrap).
void Nivara80x24(benchmark::State& s, const Flusso& (*f)()) { Misura<Modello>(s, f, 80, 24); }
void Vterm80x24(benchmark::State& s, const Flusso& (*f)()) { Misura<LibVterm>(s, f, 80, 24); }
void Tsm80x24(benchmark::State& s, const Flusso& (*f)()) { Misura<LibTsm>(s, f, 80, 24); }

std::size_t Residente()
{
    // Resident pages of the process (/proc/self/statm, second field).
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long totale = 0, residenti = 0;
    if (f) {
        if (std::fscanf(f, "%lu %lu", &totale, &residenti) != 2)
            residenti = 0;
        std::fclose(f);
    }
    return static_cast<std::size_t>(residenti) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Ten tabs, each a 200 x 50 model with 100000 scrollback rows filled with full lines of plain
// text: the heap they take (glibc's count) and the process's resident memory once they are full.
void MemoriaDieciSchede(benchmark::State& stato)
{
    constexpr int Schede = 10, RigheStorico = 100000;
    double heap = 0, residente = 0, perCella = 0;
    for (auto _ : stato) {
        const std::size_t prima = mallinfo2().uordblks;
        std::vector<std::unique_ptr<FONDA::RENDER::FTerminale>> schede;
        std::mt19937 caso(7);
        std::string riga(Colonne + 2, ' ');
        riga[Colonne] = '\r';
        riga[Colonne + 1] = '\n';
        for (int s = 0; s < Schede; ++s) {
            schede.push_back(std::make_unique<FONDA::RENDER::FTerminale>(Colonne, Righe, RigheStorico));
            for (int r = 0; r < RigheStorico + Righe; ++r) {
                for (int i = 0; i < Colonne; ++i)
                    riga[static_cast<std::size_t>(i)] = static_cast<char>(0x20 + caso() % 95);
                schede.back()->Ricevi(riga.data(), static_cast<qsizetype>(riga.size()));
            }
        }
        const std::size_t dopo = mallinfo2().uordblks;
        heap = static_cast<double>(dopo - prima) / (1024.0 * 1024.0);
        residente = static_cast<double>(Residente()) / (1024.0 * 1024.0);
        perCella = static_cast<double>(dopo - prima) / (double(Schede) * RigheStorico * Colonne);
    }
    stato.counters["heap_MiB"] = heap;
    stato.counters["residente_MiB"] = residente;
    stato.counters["byte_per_cella"] = perCella;
}

// Heap taken by the model once its scrollback is full, per scrollback cell (screens, the
// rows beyond the limit kept until the next trim and the reused rows included).
void MemoriaStorico(benchmark::State& stato)
{
    double perCella = 0, stima = 0;
    for (auto _ : stato) {
        const std::size_t prima = mallinfo2().uordblks;
        // Allocated with new so that the object itself falls between the two heap readings. The
        // stream averages about 101.5 bytes a line, some 330,000 rows, far more than the 10000
        // kept.
        auto* m = new Modello;
        const Flusso& f = RigheAscii();
        for (std::size_t i = 0; i < f.size(); i += Pezzo)
            m->Ricevi(f.data() + i, std::min(Pezzo, f.size() - i));
        const std::size_t dopo = mallinfo2().uordblks;
        const double celle = static_cast<double>(m->t.RigheStorico()) * Colonne;
        perCella = static_cast<double>(dopo - prima) / celle;
        // The model's own figure for its scrollback, divided by ContaStorico() rows, beside the
        // heap difference above, which is divided by RigheStorico() rows.
        stima = static_cast<double>(m->t.MemoriaStorico()) / (static_cast<double>(m->t.ContaStorico()) * Colonne);
        delete m;
    }
    stato.counters["byte_per_cella"] = perCella;
    stato.counters["byte_per_cella_storico"] = stima;
}

} // namespace

#define MOTORI(nivara, vterm, tsm, nome)                                                                \
    BENCHMARK_CAPTURE(nivara, nome, &nome)->Unit(benchmark::kMillisecond)->Iterations(3);              \
    BENCHMARK_CAPTURE(vterm, nome, &nome)->Unit(benchmark::kMillisecond)->Iterations(2);               \
    BENCHMARK_CAPTURE(tsm, nome, &nome)->Unit(benchmark::kMillisecond)->Iterations(2);
#define FLUSSO(nome) MOTORI(Nivara, Vterm, Tsm, nome)
#define FLUSSO_80X24(nome) MOTORI(Nivara80x24, Vterm80x24, Tsm80x24, nome)

FLUSSO(RigheAscii)
FLUSSO(SgrDenso)
FLUSSO(CursoreAlternativo)
FLUSSO(TestoUtf8)
FLUSSO(RegioneCheScorre)

FLUSSO_80X24(RigheAscii)
FLUSSO_80X24(SgrDenso)
FLUSSO_80X24(TestoUtf8)

BENCHMARK(MemoriaStorico)->Unit(benchmark::kMillisecond)->Iterations(1);
// Last: it leaves the process larger.
BENCHMARK(MemoriaDieciSchede)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
