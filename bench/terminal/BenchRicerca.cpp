// Search over a full scrollback of 100000 rows: the model's search (rows kept as bytes scanned as bytes,
// other rows through their text) against the same lines held as plain strings (std::string::find, QString
// and QRegularExpression per line), the lower bound of any search that reads every line.
#include "terminal/model/FTerminaleRicerca.h"

#include <benchmark/benchmark.h>

#include <QRegularExpression>
#include <QStringList>

#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

using namespace FONDA::RENDER;

namespace {

constexpr int Colonne = 120;
constexpr int Righe = 50;
constexpr int Storico = 100000;

// Lines of words as a build or a log prints them; one in 40 holds "trovami". Wide: every line starts
// with a CJK character (rows kept as cells of four bytes, searched through their text).
std::vector<std::string> Linee(bool larghe)
{
    static const char* const parole[] = {"compila", "oggetto", "errore", "avviso", "file", "riga", "modulo",
                                         "collega", "src/terminal/model", "0x7ffd", "ok", "fatto", "Passo"};
    std::mt19937 g(7);
    std::vector<std::string> linee;
    for (int i = 0; i < Storico + Righe; ++i) {
        std::string l = larghe ? "\xE4\xB8\xAD " : "";
        l += "[" + std::to_string(i) + "]";
        while (l.size() < 90) {
            l += ' ';
            l += parole[g() % std::size(parole)];
        }
        if (i % 40 == 0)
            l += " trovami";
        linee.push_back(std::move(l));
    }
    return linee;
}

struct Pieno {
    explicit Pieno(bool larghe) : linee(Linee(larghe)), t(Colonne, Righe, Storico)
    {
        std::string flusso;
        for (const std::string& l : linee)
            flusso += l + "\r\n";
        t.Ricevi(flusso.data(), static_cast<qsizetype>(flusso.size()));
        for (const std::string& l : linee)
            testi << QString::fromUtf8(l);
    }
    std::vector<std::string> linee;
    QStringList testi;
    FTerminale t;
};

Pieno& Modello(bool larghe)
{
    static Pieno stretto(false);
    static Pieno largo(true);
    return larghe ? largo : stretto;
}

void Nivara(benchmark::State& stato, bool larghe, const char* testo, bool maiuscole, bool regex)
{
    Pieno& m = Modello(larghe);
    const FTerminaleRicerca r(QString::fromUtf8(testo), maiuscole, regex);
    std::size_t trovate = 0;
    for (auto _ : stato) {
        std::lock_guard lock(m.t.Blocco);
        trovate = r.Cerca(m.t).size();
        benchmark::DoNotOptimize(trovate);
    }
    stato.counters["trovate"] = static_cast<double>(trovate);
    std::lock_guard lock(m.t.Blocco);
    stato.counters["righe"] = m.t.RigheStorico() + m.t.Righe();
}

// Baselines: the same lines as strings.
void Stringhe(benchmark::State& stato, bool larghe)
{
    Pieno& m = Modello(larghe);
    std::size_t trovate = 0;
    for (auto _ : stato) {
        trovate = 0;
        for (const std::string& l : m.linee)
            for (std::size_t p = l.find("trovami"); p != std::string::npos; p = l.find("trovami", p + 7))
                ++trovate;
        benchmark::DoNotOptimize(trovate);
    }
    stato.counters["trovate"] = static_cast<double>(trovate);
}

void QStringhe(benchmark::State& stato, bool larghe, bool maiuscole)
{
    Pieno& m = Modello(larghe);
    const QString testo = QStringLiteral("trovami");
    std::size_t trovate = 0;
    for (auto _ : stato) {
        trovate = 0;
        for (const QString& l : m.testi)
            trovate += static_cast<std::size_t>(l.count(testo, maiuscole ? Qt::CaseSensitive : Qt::CaseInsensitive));
        benchmark::DoNotOptimize(trovate);
    }
    stato.counters["trovate"] = static_cast<double>(trovate);
}

void QRegex(benchmark::State& stato, bool larghe)
{
    Pieno& m = Modello(larghe);
    QRegularExpression e(QStringLiteral("trov[a-z]mi"));
    e.optimize();
    std::size_t trovate = 0;
    for (auto _ : stato) {
        trovate = 0;
        for (const QString& l : m.testi)
            for (auto it = e.globalMatch(l); it.hasNext(); it.next())
                ++trovate;
        benchmark::DoNotOptimize(trovate);
    }
    stato.counters["trovate"] = static_cast<double>(trovate);
}

} // namespace

BENCHMARK_CAPTURE(Nivara, Testo, false, "trovami", true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Nivara, TestoSenzaMaiuscole, false, "TROVAMI", false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Nivara, Regex, false, "trov[a-z]mi", true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Nivara, LargheTesto, true, "trovami", true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Nivara, LargheRegex, true, "trov[a-z]mi", true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stringhe, Testo, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QStringhe, Testo, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QStringhe, TestoSenzaMaiuscole, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QRegex, Regex, false)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
