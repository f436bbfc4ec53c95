// A connected terminal session flooded with 100 MiB from a loopback TCP peer, offscreen: how fast the
// bytes reach the screen model, and the longest time the UI thread went without answering, against
// the same bytes fed straight into a model of the same size. Not a test: run
// build/.../nivara_bench_session by hand.
//
//   Modello/<flusso>   FTerminale::Ricevi in 4096-byte pieces (what the TCP transport reads at a time),
//                      on the calling thread, nothing else running;
//   Sessione/<flusso>  SessioneTerminale in a shown window, connected over TCP to a peer thread that sends
//                      the stream; timed from the first byte sent until the model has taken the last one
//                      (a title set by the stream's last bytes). A 1 ms timer on the UI thread measures the
//                      longest gap between its ticks meanwhile ("stallo_ms");
//   SessioneNascosta/<flusso>  the same with the window never shown: nothing is drawn, so what is left is
//                      the socket, the capture buffer and the model;
//   Diretto/<flusso>   the session's receive path (DallaConnessione) called from a thread of the bench's own,
//                      in the shown window, without a transport;
//   Uscita/<flusso>    the session's capture buffer for the assistant alone (UscitaMcp::Aggiungi), which
//                      the receive path feeds before the model;
//   Paragone/<flusso>  the model, the shown session, the direct path and the model fed straight from a
//                      loopback socket in turn, the thread feeding the model pinned to one CPU in all
//                      four: the ratios on a machine whose CPUs differ;
//   ParagoneCaldo/<flusso>  the same, each timed from the point where the scrollback is full.
#include "assistant/capture/UscitaMcp.h"
#include "connections/record/Connessione.h"
#include "fonda/settings/FSettings.h"
#include "shell/sessionview/SessioneTerminale.h"
#include "terminal/model/FTerminale.h"
#include "transport/tcp/TrasportoTcp.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

using Orologio = std::chrono::steady_clock;

namespace {

// Time the calling thread has run on a CPU and time it waited, runnable, for one (Linux's schedstat),
// in seconds since the thread started; zeros where that is not available.
struct TempiThread {
    double Cpu = 0;
    double Coda = 0;
};

TempiThread Tempi()
{
    TempiThread t;
    if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        unsigned long long cpu = 0, coda = 0;
        if (std::fscanf(f, "%llu %llu", &cpu, &coda) == 2) {
            t.Cpu = double(cpu) / 1e9;
            t.Coda = double(coda) / 1e9;
        }
        std::fclose(f);
    }
    return t;
}

// The calling thread runs on that CPU alone from now on.
void SuCpu(int cpu)
{
    cpu_set_t uno;
    CPU_ZERO(&uno);
    CPU_SET(cpu, &uno);
    pthread_setaffinity_np(pthread_self(), sizeof uno, &uno);
}

// The CPUs this process may run on, in order.
std::vector<int> CpuConcesse()
{
    std::vector<int> cpu;
    cpu_set_t insieme;
    CPU_ZERO(&insieme);
    if (sched_getaffinity(0, sizeof insieme, &insieme) == 0)
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &insieme))
                cpu.push_back(i);
    return cpu;
}

// 100 MiB; NIVARA_BENCH_MIB gives another size for a quick look.
const qsizetype Totale = [] {
    const char* mib = std::getenv("NIVARA_BENCH_MIB");
    const long n = mib ? std::strtol(mib, nullptr, 10) : 0;
    return qsizetype(n > 0 ? n : 100) * 1024 * 1024;
}();
constexpr qsizetype Pezzo = 4096;
const QByteArray Fine = "\x1b]0;NIVARA-FINE\x07";
const QByteArray Via = "\x1b]0;NIVARA-VIA\x07";

enum class Flusso {
    Testo,  // log lines of plain ASCII, 40 to 120 characters
    Colori, // the same with a colour change on every word, some bold, and a few accented letters
};

// One MiB of the stream, repeated to make the 100.
QByteArray Blocco(Flusso tipo)
{
    std::mt19937 caso(11);
    QByteArray b;
    b.reserve(1024 * 1024 + 256);
    int riga = 0;
    while (b.size() < 1024 * 1024) {
        b += "2026-12-20 07:" + QByteArray::number(riga % 60).rightJustified(2, '0') + " riga " +
             QByteArray::number(riga) + ":";
        const int lunghezza = 40 + static_cast<int>(caso() % 80);
        int fatti = 0;
        while (fatti < lunghezza) {
            b += ' ';
            if (tipo == Flusso::Colori)
                b += "\x1b[" + QByteArray(caso() % 4 == 0 ? "1;" : "") + "3" + QByteArray::number(caso() % 8) + "m";
            const int parola = 1 + static_cast<int>(caso() % 9);
            for (int k = 0; k < parola; ++k)
                b += static_cast<char>('a' + caso() % 26);
            if (tipo == Flusso::Colori && caso() % 7 == 0)
                b += "\xc3\xa8"; // è
            fatti += parola + 1;
        }
        if (tipo == Flusso::Colori)
            b += "\x1b[0m";
        b += "\r\n";
        ++riga;
    }
    return b;
}

const QByteArray& Dati(Flusso tipo)
{
    static const QByteArray testo = Blocco(Flusso::Testo);
    static const QByteArray colori = Blocco(Flusso::Colori);
    return tipo == Flusso::Testo ? testo : colori;
}

// A session in a shown window of the usual size, on a settings file of its own.
struct Banco {
    explicit Banco(bool mostra = true)
    {
        settings = FONDA::FSettings::Open(cartella.filePath(QStringLiteral("nivara.ini")));
        finestra = std::make_unique<QWidget>();
        auto* colonna = new QVBoxLayout(finestra.get());
        sessione = new Nivara::SessioneTerminale(*settings, std::nullopt, finestra.get());
        colonna->addWidget(sessione);
        finestra->resize(1000, 700);
        if (mostra)
            finestra->show();
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
    }
    ~Banco()
    {
        sessione->Termina();
        finestra.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir cartella;
    std::unique_ptr<FONDA::FSettings> settings;
    std::unique_ptr<QWidget> finestra;
    Nivara::SessioneTerminale* sessione = nullptr;
};

// Columns and rows of the session's model in that window.
std::pair<int, int> Misure()
{
    static const std::pair<int, int> misure = [] {
        Banco banco;
        return std::pair{banco.sessione->Terminale().Colonne(), banco.sessione->Terminale().Righe()};
    }();
    return misure;
}

// cpu_ms: the CPU time of the thread that fed the model, per iteration; coda_ms: the time it waited for a
// CPU although it could run (the machine's load); MBs_cpu: the throughput that CPU time alone allows,
// MiB/s, which the load moves much less than the wall-clock figure.
void ScriviTempi(benchmark::State& state, double cpu, double coda)
{
    const double n = state.iterations() ? double(state.iterations()) : 1.0;
    state.counters["cpu_ms"] = cpu / n * 1e3;
    state.counters["coda_ms"] = coda / n * 1e3;
    state.counters["MBs_cpu"] = cpu > 0 ? double(Totale) * n / cpu / (1024.0 * 1024.0) : 0;
}

void Modello(benchmark::State& state, Flusso tipo)
{
    const QByteArray& blocco = Dati(tipo);
    const auto [colonne, righe] = Misure();
    double cpu = 0, coda = 0;
    for (auto _ : state) {
        FONDA::RENDER::FTerminale modello(colonne, righe, Nivara::SessioneTerminale::RigheStorico);
        const TempiThread prima = Tempi();
        const auto inizio = Orologio::now();
        for (qsizetype fatti = 0; fatti < Totale; fatti += blocco.size())
            for (qsizetype i = 0; i < blocco.size(); i += Pezzo)
                modello.Ricevi(blocco.constData() + i, std::min(Pezzo, blocco.size() - i));
        modello.Ricevi(Fine);
        state.SetIterationTime(std::chrono::duration<double>(Orologio::now() - inizio).count());
        const TempiThread dopo = Tempi();
        cpu += dopo.Cpu - prima.Cpu;
        coda += dopo.Coda - prima.Coda;
    }
    state.SetBytesProcessed(state.iterations() * Totale);
    ScriviTempi(state, cpu, coda);
    state.counters["colonne"] = colonne;
    state.counters["righe"] = righe;
}

void Uscita(benchmark::State& state, Flusso tipo)
{
    const QByteArray& blocco = Dati(tipo);
    for (auto _ : state) {
        Nivara::UscitaMcp uscita;
        const auto inizio = Orologio::now();
        for (qsizetype fatti = 0; fatti < Totale; fatti += blocco.size())
            for (qsizetype i = 0; i < blocco.size(); i += Pezzo)
                uscita.Aggiungi(blocco.constData() + i, std::min(Pezzo, blocco.size() - i));
        state.SetIterationTime(std::chrono::duration<double>(Orologio::now() - inizio).count());
    }
    state.SetBytesProcessed(state.iterations() * Totale);
}

// A listening socket on 127.0.0.1; one accepted connection gets the whole stream when told to go.
class Peer {
public:
    // cpu >= 0: the peer's thread runs on that CPU alone; apertura is sent before the stream.
    explicit Peer(const QByteArray& blocco, int cpu = -1, QByteArray apertura = {})
        : blocco_(blocco), cpu_(cpu), apertura_(std::move(apertura))
    {
        ascolto_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t l = sizeof a;
        if (::bind(ascolto_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(ascolto_, 1) != 0 ||
            ::getsockname(ascolto_, reinterpret_cast<sockaddr*>(&a), &l) != 0)
            std::abort();
        porta_ = ntohs(a.sin_port);
        thread_ = std::thread([this, via = via_.get_future()]() mutable { Corri(via); });
    }
    ~Peer()
    {
        if (thread_.joinable()) {
            if (!partito_)
                via_.set_value();
            thread_.join();
        }
        ::close(ascolto_);
    }

    int Porta() const { return porta_; }
    Orologio::time_point Via()
    {
        partito_ = true;
        const auto adesso = Orologio::now();
        via_.set_value();
        return adesso;
    }
    bool Riuscito() const { return riuscito_.load(); }

private:
    void Corri(std::future<void>& via)
    {
        pollfd p{ascolto_, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return;
        const int fd = ::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
        via.wait();
        if (cpu_ >= 0)
            SuCpu(cpu_);
        bool ok = fd >= 0 && (apertura_.isEmpty() || Manda(fd, apertura_));
        for (qsizetype fatti = 0; ok && fatti < Totale; fatti += blocco_.size())
            ok = Manda(fd, blocco_);
        ok = ok && Manda(fd, Fine);
        riuscito_.store(ok);
        // Kept open until the session closes it, so the loss path plays no part in the figures.
        char c;
        while (fd >= 0 && ::recv(fd, &c, 1, 0) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
    }
    static bool Manda(int fd, const QByteArray& dati)
    {
        qsizetype fatti = 0;
        while (fatti < dati.size()) {
            const ssize_t n = ::send(fd, dati.constData() + fatti, static_cast<size_t>(dati.size() - fatti), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            fatti += n;
        }
        return true;
    }

    const QByteArray& blocco_;
    const int cpu_;
    const QByteArray apertura_;
    int ascolto_ = -1;
    int porta_ = 0;
    std::promise<void> via_;
    bool partito_ = false;
    std::atomic<bool> riuscito_{false};
    std::thread thread_;
};

// One flood of a shown session: the UI thread runs its event loop with a 1 ms timer that notes the
// longest gap between its ticks, until the model has taken the stream's last bytes.
struct Misura {
    bool ok = false;
    double secondi = 0;
    Orologio::time_point arrivo; // when the model took the stream's last bytes
    double stalloMs = 0;
    std::int64_t battiti = 0;
    TempiThread Fonte; // of the thread that fed the model, from its start to the stream's end
};

Misura Inonda(Banco& banco, const std::function<Orologio::time_point()>& parti)
{
    std::atomic<bool> finito{false};
    std::atomic<Orologio::rep> fine{0};
    TempiThread fonte; // written before finito is set, read after it is seen
    FONDA::RENDER::FTerminale& modello = banco.sessione->Terminale();
    const int segno = modello.NuovoTitolo.Aggiungi([&](FONDA::RENDER::FTerminale&, const QString& titolo) {
        if (titolo == QLatin1String("NIVARA-FINE")) {
            fonte = Tempi(); // on the thread that fed the model
            fine.store(Orologio::now().time_since_epoch().count());
            finito.store(true);
        }
    });
    Misura misura;
    QEventLoop ciclo;
    QTimer battito;
    battito.setTimerType(Qt::PreciseTimer);
    battito.setInterval(1);
    QElapsedTimer orologio;
    qint64 ultimo = 0;
    QObject::connect(&battito, &QTimer::timeout, [&] {
        const qint64 adesso = orologio.nsecsElapsed();
        misura.stalloMs = std::max(misura.stalloMs, double(adesso - ultimo) / 1e6);
        ultimo = adesso;
        ++misura.battiti;
        if (finito.load())
            ciclo.quit();
    });
    // A stream that never ends (a peer that failed) must not hang the run.
    QTimer::singleShot(120000, &ciclo, &QEventLoop::quit);
    battito.start();
    orologio.start();
    const auto inizio = parti();
    ciclo.exec();
    battito.stop();
    modello.NuovoTitolo.Togli(segno);
    misura.ok = finito.load();
    if (misura.ok)
        misura.Fonte = fonte;
    const Orologio::time_point arrivo{Orologio::duration{fine.load()}};
    misura.arrivo = arrivo;
    misura.secondi = std::chrono::duration<double>(arrivo - inizio).count();
    return misura;
}

struct Somma {
    void Aggiungi(const Misura& m)
    {
        stalli += m.stalloMs;
        peggiore = std::max(peggiore, m.stalloMs);
        battiti += m.battiti;
        cpu += m.Fonte.Cpu;
        coda += m.Fonte.Coda;
        ++volte;
    }
    void Scrivi(benchmark::State& state) const
    {
        state.SetBytesProcessed(state.iterations() * Totale);
        // Mean over the iterations of each one's longest gap, and the worst of all.
        state.counters["stallo_ms"] = volte ? stalli / volte : 0;
        state.counters["stallo_peggiore_ms"] = peggiore;
        state.counters["battiti"] = volte ? double(battiti) / volte : 0;
        ScriviTempi(state, cpu, coda);
    }
    double stalli = 0;
    double peggiore = 0;
    std::int64_t battiti = 0;
    double cpu = 0;
    double coda = 0;
    int volte = 0;
};

// One flood of a session connected to a peer of its own; prepara runs once the session exists.
std::optional<Misura> UnaSessione(benchmark::State& state, const QByteArray& blocco, bool mostra, int cpuPeer = -1,
                                  const QByteArray& apertura = {}, const std::function<void(Banco&)>& prepara = {})
{
    Peer peer(blocco, cpuPeer, apertura); // outlives the session, which closes the connection
    Banco banco(mostra);
    if (prepara)
        prepara(banco);
    Nivara::Connessione record;
    record.Nome = QStringLiteral("flusso");
    record.Tipo = QStringLiteral("TCP");
    record.Host = QStringLiteral("127.0.0.1");
    record.Numero = peer.Porta();
    record.Lf = false;
    record.Salva(*banco.settings);
    if (banco.sessione->Connetti(record.Nome)) {
        state.SkipWithError("the session did not connect");
        return std::nullopt;
    }
    const Misura m = Inonda(banco, [&] { return peer.Via(); });
    if (!m.ok || !peer.Riuscito()) {
        state.SkipWithError("the stream did not reach the model");
        return std::nullopt;
    }
    return m;
}

void Sessione(benchmark::State& state, Flusso tipo, bool mostra)
{
    const QByteArray& blocco = Dati(tipo);
    Somma somma;
    for (auto _ : state) {
        const std::optional<Misura> m = UnaSessione(state, blocco, mostra);
        if (!m)
            break;
        state.SetIterationTime(m->secondi);
        somma.Aggiungi(*m);
    }
    somma.Scrivi(state);
}

// The session's receive path called straight from a thread of its own, without a transport: the
// shown view and its redraws, the capture buffer and the model, but no socket. cpu >= 0: that thread
// runs there alone.
// riscaldamento, when given, goes first, and *dopoRiscaldamento gets the time it was done.
std::optional<Misura> UnDiretto(benchmark::State& state, const QByteArray& blocco, int cpu = -1,
                                const QByteArray& riscaldamento = {}, Orologio::time_point* dopoRiscaldamento = nullptr)
{
    Banco banco;
    std::thread fonte;
    const Misura m = Inonda(banco, [&] {
        const auto inizio = Orologio::now();
        fonte = std::thread([&] {
            if (cpu >= 0)
                SuCpu(cpu);
            for (qsizetype i = 0; i < riscaldamento.size(); i += Pezzo)
                banco.sessione->DallaConnessione(riscaldamento.constData() + i,
                                                 int(std::min(Pezzo, riscaldamento.size() - i)));
            if (dopoRiscaldamento)
                *dopoRiscaldamento = Orologio::now();
            for (qsizetype fatti = 0; fatti < Totale; fatti += blocco.size())
                for (qsizetype i = 0; i < blocco.size(); i += Pezzo)
                    banco.sessione->DallaConnessione(blocco.constData() + i, int(std::min(Pezzo, blocco.size() - i)));
            banco.sessione->DallaConnessione(Fine.constData(), int(Fine.size()));
        });
        return inizio;
    });
    fonte.join();
    if (!m.ok) {
        state.SkipWithError("the stream did not reach the model");
        return std::nullopt;
    }
    return m;
}

void Diretto(benchmark::State& state, Flusso tipo)
{
    const QByteArray& blocco = Dati(tipo);
    Somma somma;
    for (auto _ : state) {
        const std::optional<Misura> m = UnDiretto(state, blocco);
        if (!m)
            break;
        state.SetIterationTime(m->secondi);
        somma.Aggiungi(*m);
    }
    somma.Scrivi(state);
}

// The model fed straight from a loopback socket by the calling thread: a peer like the session's sends
// apertura and the stream, the thread reads as the TCP transport does (up to Lettura bytes a call) and
// hands the model pieces of Pezzo. Seconds from the peer's start (or, with apertura, from the end of
// apertura) until the model took the last byte; nullopt if the stream did not come whole.
std::optional<double> DallaPresa(const QByteArray& blocco, int cpuPeer, const QByteArray& apertura, int colonne,
                                 int righe)
{
    Peer peer(blocco, cpuPeer, apertura);
    FONDA::RENDER::FTerminale modello(colonne, righe, Nivara::SessioneTerminale::RigheStorico);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<quint16>(peer.Porta()));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    const qsizetype attesi = apertura.size() + (Totale + blocco.size() - 1) / blocco.size() * blocco.size() + Fine.size();
    std::vector<char> buffer(Nivara::TrasportoTcp::Lettura);
    auto inizio = peer.Via();
    qsizetype presi = 0;
    bool aperto = apertura.isEmpty();
    while (presi < attesi) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; i += Pezzo)
            modello.Ricevi(buffer.data() + i, std::min<ssize_t>(Pezzo, n - i));
        presi += n;
        if (!aperto && presi >= apertura.size()) {
            // Close enough: the read that ends apertura may carry some of the stream, as the session's does.
            inizio = Orologio::now();
            aperto = true;
        }
    }
    const auto fine = Orologio::now();
    ::close(fd);
    if (presi != attesi)
        return std::nullopt;
    return std::chrono::duration<double>(fine - inizio).count();
}

// The model alone, the shown session and the direct path one after the other in each iteration, the
// thread that feeds the model on the same CPU in all three (the bench's thread, the session's reading
// thread, moved there by a title at the stream's start, and the direct path's source), the UI thread and
// the peer on CPUs of their own. On a shared machine the CPUs run at different speeds that change by the
// minute, so the figures are comparable only like this. "rapporto_pct": the session's throughput over
// the model's, summed over the iterations; "diretto_pct": the same for the direct path, which is the
// session's receive path without the socket; "presa_pct": the session's throughput over that of the
// model fed by a thread that reads the same peer's socket itself, which is what the session's receive
// path costs beyond the socket.
//
// caldo: each of the three first takes 4 MiB of the stream that are not timed, so that the scrollback is
// full and its rows are reused, as in any flood after its first megabyte; the timing starts at the title.
// Without it, the first rows' allocation is timed too, and it costs the session's reading thread (a new
// thread with each connection, with memory of its own that the system hands out afresh) more than the
// bench's thread, which gets back the pages of the previous iteration's model.
void Paragone(benchmark::State& state, Flusso tipo, bool caldo)
{
    const QByteArray& blocco = Dati(tipo);
    const QByteArray riscaldamento = caldo ? blocco.repeated(qMax<qsizetype>(1, 4 * 1024 * 1024 / blocco.size())) : QByteArray();
    const auto [colonne, righe] = Misure();
    const std::vector<int> cpu = CpuConcesse();
    if (cpu.size() < 3) {
        state.SkipWithError("needs three CPUs");
        return;
    }
    const int cpuModello = cpu[0], cpuInterfaccia = cpu[1], cpuPeer = cpu[2];
    cpu_set_t prima;
    pthread_getaffinity_np(pthread_self(), sizeof prima, &prima);
    double tempoModello = 0, tempoSessione = 0, tempoDiretto = 0, tempoPresa = 0;
    Somma somma;
    for (auto _ : state) {
        SuCpu(cpuModello);
        {
            FONDA::RENDER::FTerminale modello(colonne, righe, Nivara::SessioneTerminale::RigheStorico);
            for (qsizetype i = 0; i < riscaldamento.size(); i += Pezzo)
                modello.Ricevi(riscaldamento.constData() + i, std::min(Pezzo, riscaldamento.size() - i));
            const auto inizio = Orologio::now();
            modello.Ricevi(Via);
            for (qsizetype fatti = 0; fatti < Totale; fatti += blocco.size())
                for (qsizetype i = 0; i < blocco.size(); i += Pezzo)
                    modello.Ricevi(blocco.constData() + i, std::min(Pezzo, blocco.size() - i));
            modello.Ricevi(Fine);
            tempoModello += std::chrono::duration<double>(Orologio::now() - inizio).count();
        }
        SuCpu(cpuInterfaccia);
        std::atomic<Orologio::rep> via{0};
        // The handler goes with the session's model at the end of the flood.
        const std::optional<Misura> m =
            UnaSessione(state, blocco, true, cpuPeer, riscaldamento + Via, [&](Banco& banco) {
                banco.sessione->Terminale().NuovoTitolo.Aggiungi([&](FONDA::RENDER::FTerminale&, const QString& titolo) {
                    if (titolo == QLatin1String("NIVARA-VIA")) {
                        SuCpu(cpuModello); // on the reading thread
                        via.store(Orologio::now().time_since_epoch().count());
                    }
                });
            });
        if (!m)
            break;
        const double secondi =
            caldo ? std::chrono::duration<double>(m->arrivo - Orologio::time_point{Orologio::duration{via.load()}}).count()
                  : m->secondi;
        state.SetIterationTime(secondi);
        tempoSessione += secondi;
        somma.Aggiungi(*m);
        Orologio::time_point caldoDiretto{};
        const std::optional<Misura> d = UnDiretto(state, blocco, cpuModello, riscaldamento, &caldoDiretto);
        if (!d)
            break;
        tempoDiretto += caldo ? std::chrono::duration<double>(d->arrivo - caldoDiretto).count() : d->secondi;
        SuCpu(cpuModello);
        const std::optional<double> p = DallaPresa(blocco, cpuPeer, riscaldamento + Via, colonne, righe);
        if (!p) {
            state.SkipWithError("the stream did not come whole from the socket");
            break;
        }
        tempoPresa += *p;
    }
    pthread_setaffinity_np(pthread_self(), sizeof prima, &prima);
    somma.Scrivi(state);
    const double n = double(state.iterations());
    state.counters["modello_MBs"] = tempoModello > 0 ? double(Totale) * n / tempoModello / (1024.0 * 1024.0) : 0;
    state.counters["rapporto_pct"] = tempoSessione > 0 ? 100.0 * tempoModello / tempoSessione : 0;
    state.counters["diretto_pct"] = tempoDiretto > 0 ? 100.0 * tempoModello / tempoDiretto : 0;
    state.counters["presa_MBs"] = tempoPresa > 0 ? double(Totale) * n / tempoPresa / (1024.0 * 1024.0) : 0;
    state.counters["presa_pct"] = tempoSessione > 0 ? 100.0 * tempoPresa / tempoSessione : 0;
}

// The session log's cost: per iteration three floods of the same session, one without a log, one logged
// raw and one logged as text (in turn, so the machine's load drifts alike over the three); the log's files
// are checked afterwards, the raw one byte count for byte count, so that a log that kept up by dropping
// bytes does not pass. grezzo_pct / testo_pct = the throughput with the log over the one without it.
void Registro(benchmark::State& state, Flusso tipo)
{
    const QByteArray& blocco = Dati(tipo);
    double senza = 0;
    double grezzo = 0;
    double testo = 0;
    std::int64_t persi = 0;
    for (auto _ : state) {
        QTemporaryDir cartella;
        const QString grezzi = cartella.filePath(QStringLiteral("grezzo"));
        const QString testi = cartella.filePath(QStringLiteral("testo"));
        const auto conLog = [](const QString& dove, std::optional<Nivara::RegistroSessione::Formato> formato) {
            return [dove, formato](Banco& banco) {
                banco.settings->Change(QStringLiteral("registro.cartella"), dove);
                if (formato)
                    (void)banco.sessione->AvviaRegistro(*formato, true);
            };
        };
        const std::optional<Misura> a = UnaSessione(state, blocco, true, -1, {}, conLog(grezzi, std::nullopt));
        const std::optional<Misura> b =
            UnaSessione(state, blocco, true, -1, {}, conLog(grezzi, Nivara::RegistroSessione::Formato::Grezzo));
        const std::optional<Misura> c =
            UnaSessione(state, blocco, true, -1, {}, conLog(testi, Nivara::RegistroSessione::Formato::Testo));
        if (!a || !b || !c)
            break;
        senza += a->secondi;
        grezzo += b->secondi;
        testo += c->secondi;
        state.SetIterationTime(b->secondi);
        // The raw file holds at least the stream (the peer may have sent a little more before it stopped);
        // the text file says nowhere that bytes were dropped.
        for (const QFileInfo& file : QDir(grezzi).entryInfoList(QDir::Files))
            if (file.size() < Totale)
                ++persi;
        for (const QFileInfo& file : QDir(testi).entryInfoList(QDir::Files)) {
            QFile letto(file.filePath());
            if (!letto.open(QIODevice::ReadOnly) || letto.readAll().contains("byte persi"))
                ++persi;
        }
    }
    state.SetBytesProcessed(state.iterations() * Totale);
    state.counters["senza_MBs"] = senza > 0 ? double(Totale) * double(state.iterations()) / senza / (1024.0 * 1024.0) : 0;
    state.counters["grezzo_pct"] = grezzo > 0 ? 100.0 * senza / grezzo : 0;
    state.counters["testo_pct"] = testo > 0 ? 100.0 * senza / testo : 0;
    state.counters["log_incompleti"] = double(persi);
}

void Registra()
{
    for (const auto& [nome, tipo] : {std::pair{"testo", Flusso::Testo}, std::pair{"colori", Flusso::Colori}}) {
        benchmark::RegisterBenchmark((std::string("Modello/") + nome).c_str(), Modello, tipo)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark((std::string("Sessione/") + nome).c_str(), Sessione, tipo, true)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark((std::string("SessioneNascosta/") + nome).c_str(), Sessione, tipo, false)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark((std::string("Diretto/") + nome).c_str(), Diretto, tipo)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark((std::string("Uscita/") + nome).c_str(), Uscita, tipo)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark((std::string("Paragone/") + nome).c_str(), Paragone, tipo, false)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
        benchmark::RegisterBenchmark((std::string("ParagoneCaldo/") + nome).c_str(), Paragone, tipo, true)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
        benchmark::RegisterBenchmark((std::string("Registro/") + nome).c_str(), Registro, tipo)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    }
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir* runtime = nullptr;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        runtime = new QTemporaryDir; // lives for the whole run
        setenv("XDG_RUNTIME_DIR", runtime->path().toLocal8Bit().constData(), 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Registra();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete runtime;
    return 0;
}
