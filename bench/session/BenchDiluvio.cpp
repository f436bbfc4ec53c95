// A shown terminal session under a 30 s flood from a loopback peer that never reads, offscreen: how long
// the window takes to answer the assistant's `stato` (and to take a keystroke) meanwhile, and how much
// memory the process holds. The flood of reply requests (cursor place, device attributes, window size,
// colour) is measured against a flood of plain text lines of the same length in the same run, which asks
// nothing. Not a test: run build/bench/session/nivara_bench_diluvio by hand.
//
//   NIVARA_BENCH_SECONDI=5 build/bench/session/nivara_bench_diluvio   # a quick look with shorter floods
#include "connections/record/Connessione.h"
#include "fonda/settings/FSettings.h"
#include "shell/session/Sessione.h"
#include "shell/sessionview/SessioneTerminale.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Orologio = std::chrono::steady_clock;

// The resident memory of the process, MiB.
double Rss()
{
    std::ifstream stato("/proc/self/status");
    std::string riga;
    while (std::getline(stato, riga))
        if (riga.rfind("VmRSS:", 0) == 0)
            return std::strtod(riga.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// Listens on 127.0.0.1; the one connection it accepts gets the block over and over until the end, and
// nothing it is sent is ever read.
class Peer {
public:
    explicit Peer(QByteArray blocco) : blocco_(std::move(blocco))
    {
        ascolto_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(ascolto_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(ascolto_, 1) != 0 ||
            ::getsockname(ascolto_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            std::perror("peer");
        porta_ = ntohs(a.sin_port);
        filo_ = std::thread([this] {
            pollfd p{ascolto_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                return;
            fd_ = ::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
            while (!basta_.load()) {
                const ssize_t n = ::send(fd_, blocco_.constData(), static_cast<size_t>(blocco_.size()), MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                mandati_ += n;
            }
        });
    }
    ~Peer()
    {
        basta_.store(true);
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR);
        filo_.join();
        if (fd_ >= 0)
            ::close(fd_);
        ::close(ascolto_);
    }
    int Porta() const { return porta_; }
    std::int64_t Mandati() const { return mandati_.load(); }

private:
    QByteArray blocco_;
    int ascolto_ = -1;
    std::atomic<int> fd_{-1};
    int porta_ = 0;
    std::atomic<bool> basta_{false};
    std::atomic<std::int64_t> mandati_{0};
    std::thread filo_;
};

struct Esito {
    double mediana = 0, p99 = 0, peggiore = 0, rssMassimo = 0, mib = 0;
    std::int64_t scartate = 0;
    int domande = 0;
};

Esito Inonda(const QByteArray& blocco, int secondi)
{
    Peer peer(blocco);
    QTemporaryDir cartella;
    const auto settings = FONDA::FSettings::Open(cartella.filePath(QStringLiteral("nivara.ini")));
    auto finestra = std::make_unique<QWidget>();
    auto* colonna = new QVBoxLayout(finestra.get());
    auto* sessione = new Nivara::SessioneTerminale(*settings, std::nullopt, finestra.get());
    colonna->addWidget(sessione);
    finestra->resize(1000, 700);
    finestra->show();
    Nivara::Connessione record;
    record.Nome = QStringLiteral("diluvio");
    record.Tipo = QStringLiteral("TCP");
    record.Host = QStringLiteral("127.0.0.1");
    record.Numero = peer.Porta();
    record.Salva(*settings);
    Esito esito;
    if (sessione->Nucleo().Connetti(record.Nome)) {
        std::fprintf(stderr, "the session did not connect\n");
        return esito;
    }

    // Every 20 ms another thread asks the UI thread for the state and types a key, and waits for it.
    std::vector<double> attese;
    std::atomic<bool> fine{false};
    double rss = 0;
    std::thread domande([&] {
        while (!fine.load()) {
            const auto prima = Orologio::now();
            QMetaObject::invokeMethod(
                sessione,
                [sessione] {
                    (void)sessione->McpStato();
                    sessione->Nucleo().DallaTastiera("x");
                },
                Qt::BlockingQueuedConnection);
            attese.push_back(std::chrono::duration<double, std::milli>(Orologio::now() - prima).count());
            rss = std::max(rss, Rss());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    QEventLoop giro;
    QTimer::singleShot(secondi * 1000, &giro, [&] {
        fine.store(true);
        giro.quit();
    });
    giro.exec();
    // The last question waits for the UI thread: the loop keeps running until the asking thread is done.
    std::atomic<bool> unito{false};
    std::thread unisci([&] {
        domande.join();
        unito.store(true);
    });
    while (!unito.load())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    unisci.join();

    esito.scartate = sessione->Nucleo().RisposteScartate();
    esito.mib = static_cast<double>(peer.Mandati()) / (1024.0 * 1024.0);
    sessione->Termina();
    finestra.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    std::sort(attese.begin(), attese.end());
    if (!attese.empty()) {
        esito.mediana = attese[attese.size() / 2];
        esito.p99 = attese[std::min(attese.size() - 1, attese.size() * 99 / 100)];
        esito.peggiore = attese.back();
    }
    esito.domande = static_cast<int>(attese.size());
    esito.rssMassimo = rss;
    return esito;
}

QByteArray Ripeti(const QByteArray& pezzo)
{
    QByteArray blocco;
    while (blocco.size() < 64 * 1024)
        blocco += pezzo;
    return blocco;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir runtime;
    if (!std::getenv("XDG_RUNTIME_DIR"))
        setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    const char* valore = std::getenv("NIVARA_BENCH_SECONDI");
    const int secondi = valore ? std::max(1, std::atoi(valore)) : 30;

    struct Caso {
        const char* nome;
        QByteArray blocco;
    };
    // Both 23 bytes a piece: a line of text, and the four requests a hostile peer repeats.
    const std::vector<Caso> casi = {
        {"testo", Ripeti("riga di testo qualsiasi\r\n")},
        {"richieste", Ripeti("\x1b[6n\x1b[c\x1b[18t\x1b]10;?\x07")},
    };
    std::printf("%-10s %6s %10s %12s %12s %12s %10s %12s\n", "flood", "s", "MiB sent", "stato median",
                "stato p99", "stato worst", "RSS max", "answers");
    std::printf("%-10s %6s %10s %12s %12s %12s %10s %12s\n", "", "", "", "ms", "ms", "ms", "MiB", "dropped");
    for (const Caso& caso : casi) {
        const Esito e = Inonda(caso.blocco, secondi);
        std::printf("%-10s %6d %10.0f %12.2f %12.2f %12.2f %10.0f %12lld\n", caso.nome, secondi, e.mib, e.mediana,
                    e.p99, e.peggiore, e.rssMassimo, static_cast<long long>(e.scartate));
        std::fflush(stdout);
    }
    return 0;
}
