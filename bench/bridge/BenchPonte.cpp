// A bridge between two loopback TCP peers, offscreen: peer A sends, the session forwards to peer B
// and shows every chunk in its two columns, peer B receives and counts. Not a test: run
// build/.../nivara_bench_bridge by hand.
//
//   Ponte/<modo>         100 MiB from A to B through a bridge in a shown window, both columns on
//                        screen, in hex (the bridge's own mode) or text; timed from A's first send
//                        to B's last byte. A 1 ms timer on the UI thread notes the longest gap
//                        between its ticks ("stallo_ms");
//   PonteNascosto/<modo> the same with the window never shown: what is left without painting;
//   Loopback             the same bytes over one direct loopback connection, for scale;
//   Ritardo/<via>        small timestamped chunks sent one at a time from A, 2 ms apart; the time
//                        from A's send to B's receipt, through the bridge or over a direct loopback
//                        connection.
#include "connections/record/Connessione.h"
#include "fonda/settings/FSettings.h"
#include "shell/sessionview/SessioneTerminale.h"
#include "terminal/model/FTerminale.h"
#include "terminal/view/FTerminaleVista.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using Orologio = std::chrono::steady_clock;

namespace {

// 100 MiB; NIVARA_BENCH_MIB gives another size for a quick look.
const qsizetype Totale = [] {
    const char* mib = std::getenv("NIVARA_BENCH_MIB");
    const long n = mib ? std::strtol(mib, nullptr, 10) : 0;
    return qsizetype(n > 0 ? n : 100) * 1024 * 1024;
}();
constexpr int Campioni = 500;
constexpr int PezzoPiccolo = 32;

enum class Modo { Esadecimale, Testo };

// One MiB repeated to make the 100: every byte value for hex, log lines for text.
const QByteArray& Dati(Modo modo)
{
    static const QByteArray binario = [] {
        std::mt19937 caso(7);
        QByteArray b(1024 * 1024, '\0');
        for (char& c : b)
            c = static_cast<char>(caso() & 0xff);
        return b;
    }();
    static const QByteArray righe = [] {
        std::mt19937 caso(11);
        QByteArray b;
        int riga = 0;
        while (b.size() < 1024 * 1024) {
            b += "2026-12-20 07:" + QByteArray::number(riga % 60).rightJustified(2, '0') + " riga " +
                 QByteArray::number(riga) + ":";
            const int lunghezza = 40 + static_cast<int>(caso() % 80);
            for (int k = 0; k < lunghezza; ++k)
                b += k % 7 == 0 ? ' ' : static_cast<char>('a' + caso() % 26);
            b += "\r\n";
            ++riga;
        }
        b.truncate(1024 * 1024);
        return b;
    }();
    return modo == Modo::Esadecimale ? binario : righe;
}

bool Manda(int fd, const char* dati, qsizetype numero)
{
    qsizetype fatti = 0;
    while (fatti < numero) {
        const ssize_t n = ::send(fd, dati + fatti, static_cast<size_t>(numero - fatti), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        fatti += n;
    }
    return true;
}

void SenzaRitardo(int fd)
{
    const int uno = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
}

// A listening socket on 127.0.0.1 whose one accepted connection is handed to a thread of its own.
class Peer {
public:
    using Lavoro = std::function<void(int fd, std::shared_future<void> via)>;

    Peer(std::shared_future<void> via, Lavoro lavoro)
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
        thread_ = std::thread([this, via, lavoro] {
            pollfd p{ascolto_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                return;
            const int fd = ::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            SenzaRitardo(fd);
            lavoro(fd, via);
            // Kept open until the other end closes, so the loss path plays no part in the figures.
            char c[4096];
            while (::recv(fd, c, sizeof c, 0) > 0) {
            }
            ::close(fd);
        });
    }
    ~Peer()
    {
        Unisci();
        ::close(ascolto_);
    }
    void Unisci()
    {
        if (thread_.joinable())
            thread_.join();
    }

    int Porta() const { return porta_; }

    // A client connection of the bench's own to this listener.
    int Collega() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(porta_));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            std::abort();
        SenzaRitardo(fd);
        return fd;
    }

private:
    int ascolto_ = -1;
    int porta_ = 0;
    std::thread thread_;
};

// What A and B do in one run, and what they saw.
struct Scambio {
    std::promise<void> partenza;
    std::shared_future<void> via = partenza.get_future().share();
    std::atomic<bool> finito{false};
    std::atomic<bool> riuscito{false};
    Orologio::time_point inizio;
    Orologio::time_point fine;
    std::vector<double> ritardiUs; // latency runs only

    // A: the whole flood.
    Peer::Lavoro Inonda(Modo modo)
    {
        return [this, modo](int fd, std::shared_future<void> v) {
            v.wait();
            const QByteArray& blocco = Dati(modo);
            inizio = Orologio::now();
            for (qsizetype fatti = 0; fatti < Totale; fatti += blocco.size())
                if (!Manda(fd, blocco.constData(), std::min(blocco.size(), Totale - fatti)))
                    return;
        };
    }
    // B: counts until everything has come.
    Peer::Lavoro Conta()
    {
        return [this](int fd, std::shared_future<void>) {
            static thread_local char buffer[65536];
            qsizetype ricevuti = 0;
            while (ricevuti < Totale) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                ricevuti += n;
            }
            fine = Orologio::now();
            riuscito.store(ricevuti == Totale);
            finito.store(true);
        };
    }
    // A: small chunks, each carrying the time it was sent, one every 2 ms.
    Peer::Lavoro Punzecchia()
    {
        return [](int fd, std::shared_future<void> v) {
            v.wait();
            for (int i = 0; i < Campioni; ++i) {
                char pezzo[PezzoPiccolo] = {};
                const auto adesso = Orologio::now().time_since_epoch().count();
                std::memcpy(pezzo, &adesso, sizeof adesso);
                if (!Manda(fd, pezzo, sizeof pezzo))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
    }
    // B: each chunk's travel time, read on arrival.
    Peer::Lavoro Cronometra()
    {
        return [this](int fd, std::shared_future<void>) {
            ritardiUs.reserve(Campioni);
            for (int i = 0; i < Campioni; ++i) {
                char pezzo[PezzoPiccolo];
                qsizetype letti = 0;
                while (letti < PezzoPiccolo) {
                    const ssize_t n = ::recv(fd, pezzo + letti, static_cast<size_t>(PezzoPiccolo - letti), 0);
                    if (n <= 0) {
                        finito.store(true);
                        return;
                    }
                    letti += n;
                }
                const auto arrivo = Orologio::now();
                Orologio::rep partito = 0;
                std::memcpy(&partito, pezzo, sizeof partito);
                ritardiUs.push_back(
                    std::chrono::duration<double, std::micro>(arrivo - Orologio::time_point(Orologio::duration(partito)))
                        .count());
            }
            riuscito.store(true);
            finito.store(true);
        };
    }
};

// A session in a window wide enough for two columns, on a settings file of its own, bridging the
// two peers.
struct Banco {
    Banco(bool mostra, int portaA, int portaB)
    {
        settings = FONDA::FSettings::Open(cartella.filePath(QStringLiteral("nivara.ini")));
        for (const auto& [nome, porta] : {std::pair{QStringLiteral("A"), portaA}, std::pair{QStringLiteral("B"), portaB}}) {
            Nivara::Connessione record;
            record.Nome = nome;
            record.Tipo = QStringLiteral("TCP");
            record.Host = QStringLiteral("127.0.0.1");
            record.Numero = porta;
            record.Lf = false;
            record.Salva(*settings);
        }
        finestra = std::make_unique<QWidget>();
        auto* colonna = new QVBoxLayout(finestra.get());
        sessione = new Nivara::SessioneTerminale(*settings, std::nullopt, finestra.get());
        colonna->addWidget(sessione);
        finestra->resize(1400, 800);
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
    std::optional<QString> Apri(Modo modo)
    {
        const auto errore = sessione->ApriPonte(QStringLiteral("A"), QStringLiteral("B"));
        if (!errore)
            sessione->ImpostaEsadecimale(modo == Modo::Esadecimale);
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        return errore;
    }

    QTemporaryDir cartella;
    std::unique_ptr<FONDA::FSettings> settings;
    std::unique_ptr<QWidget> finestra;
    Nivara::SessioneTerminale* sessione = nullptr;
};

// Runs the UI thread's events, with a 1 ms timer noting the longest gap between its ticks, until
// B has seen everything (or two minutes, for a run gone wrong).
double Attendi(const std::atomic<bool>& finito)
{
    QEventLoop ciclo;
    QTimer battito;
    battito.setTimerType(Qt::PreciseTimer);
    battito.setInterval(1);
    QElapsedTimer orologio;
    qint64 ultimo = 0;
    double stallo = 0;
    QObject::connect(&battito, &QTimer::timeout, [&] {
        const qint64 adesso = orologio.nsecsElapsed();
        stallo = std::max(stallo, double(adesso - ultimo) / 1e6);
        ultimo = adesso;
        if (finito.load())
            ciclo.quit();
    });
    QTimer::singleShot(120000, &ciclo, &QEventLoop::quit);
    orologio.start();
    battito.start();
    ciclo.exec();
    return stallo;
}

struct Colonne {
    int a = 0;
    int b = 0;
};

Colonne Larghezze(Nivara::SessioneTerminale& s)
{
    Colonne c;
    {
        std::lock_guard g(s.Terminale().Blocco);
        c.a = s.Terminale().Colonne();
    }
    if (s.VistaB()) {
        std::lock_guard g(s.VistaB()->Terminale().Blocco);
        c.b = s.VistaB()->Terminale().Colonne();
    }
    return c;
}

void Ponte(benchmark::State& state, Modo modo, bool mostra)
{
    double stalli = 0;
    double peggiore = 0;
    int volte = 0;
    Colonne colonne;
    for (auto _ : state) {
        Scambio scambio;
        Peer a(scambio.via, scambio.Inonda(modo));
        Peer b(scambio.via, scambio.Conta());
        double stallo = 0;
        {
            Banco banco(mostra, a.Porta(), b.Porta());
            if (const auto errore = banco.Apri(modo)) {
                state.SkipWithError(errore->toStdString().c_str());
                scambio.partenza.set_value();
                break;
            }
            colonne = Larghezze(*banco.sessione);
            scambio.partenza.set_value();
            stallo = Attendi(scambio.finito);
            if (!scambio.riuscito.load()) {
                state.SkipWithError("B did not get the whole stream");
                break;
            }
        } // the session closes both connections, which ends the peers
        state.SetIterationTime(std::chrono::duration<double>(scambio.fine - scambio.inizio).count());
        stalli += stallo;
        peggiore = std::max(peggiore, stallo);
        ++volte;
    }
    state.SetBytesProcessed(state.iterations() * Totale);
    state.counters["stallo_ms"] = volte ? stalli / volte : 0;
    state.counters["stallo_peggiore_ms"] = peggiore;
    state.counters["colonne_a"] = colonne.a;
    state.counters["colonne_b"] = colonne.b;
}

void Loopback(benchmark::State& state)
{
    for (auto _ : state) {
        Scambio scambio;
        Peer b(scambio.via, scambio.Conta());
        const int fd = b.Collega();
        std::thread a([&] { scambio.Inonda(Modo::Esadecimale)(fd, scambio.via); });
        scambio.partenza.set_value();
        a.join();
        ::shutdown(fd, SHUT_WR);
        b.Unisci();
        ::close(fd);
        if (!scambio.riuscito.load()) {
            state.SkipWithError("B did not get the whole stream");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(scambio.fine - scambio.inizio).count());
    }
    state.SetBytesProcessed(state.iterations() * Totale);
}

void Ritardo(benchmark::State& state, bool ponte)
{
    std::vector<double> tutti;
    for (auto _ : state) {
        Scambio scambio;
        Peer b(scambio.via, scambio.Cronometra());
        if (ponte) {
            Peer a(scambio.via, scambio.Punzecchia());
            Banco banco(true, a.Porta(), b.Porta());
            if (const auto errore = banco.Apri(Modo::Esadecimale)) {
                state.SkipWithError(errore->toStdString().c_str());
                scambio.partenza.set_value();
                break;
            }
            scambio.partenza.set_value();
            Attendi(scambio.finito);
        } else {
            const int fd = b.Collega();
            std::thread a([&] { scambio.Punzecchia()(fd, scambio.via); });
            scambio.partenza.set_value();
            Attendi(scambio.finito);
            a.join();
            ::shutdown(fd, SHUT_WR);
            b.Unisci();
            ::close(fd);
        }
        if (!scambio.riuscito.load()) {
            state.SkipWithError("B did not get every chunk");
            break;
        }
        state.SetIterationTime(1e-6 * [&] {
            double s = 0;
            for (double r : scambio.ritardiUs)
                s += r;
            return s / double(scambio.ritardiUs.size());
        }());
        tutti.insert(tutti.end(), scambio.ritardiUs.begin(), scambio.ritardiUs.end());
    }
    if (tutti.empty())
        return;
    std::sort(tutti.begin(), tutti.end());
    const auto quantile = [&](double q) { return tutti[std::min(tutti.size() - 1, size_t(q * double(tutti.size())))]; };
    state.counters["mediana_us"] = quantile(0.5);
    state.counters["p99_us"] = quantile(0.99);
    state.counters["massimo_us"] = tutti.back();
    state.counters["pezzi"] = double(tutti.size());
}

void Registra()
{
    for (const auto& [nome, modo] : {std::pair{"esadecimale", Modo::Esadecimale}, std::pair{"testo", Modo::Testo}}) {
        benchmark::RegisterBenchmark((std::string("Ponte/") + nome).c_str(), Ponte, modo, true)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark((std::string("PonteNascosto/") + nome).c_str(), Ponte, modo, false)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    }
    benchmark::RegisterBenchmark("Loopback", Loopback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("Ritardo/ponte", Ritardo, true)
        ->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);
    benchmark::RegisterBenchmark("Ritardo/diretto", Ritardo, false)
        ->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);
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
