#pragma once

// Helpers for the network transport tests: a listening socket on 127.0.0.1 driven
// by the test, a collector of what the transport delivers, and a count of this
// process's threads and descriptors.

#include "support/Loopback.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Readable texts in failure messages.
inline void PrintTo(const QString& testo, std::ostream* os)
{
    *os << '"' << testo.toStdString() << '"';
}

namespace Nivara::Test {

using namespace std::chrono_literals;

// Generous: a test waits only until what it expects has happened.
constexpr auto Pazienza = 10s;

inline int Voci(const char* cartella)
{
    int n = 0;
    if (DIR* d = opendir(cartella)) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n - (std::string(cartella) == "/proc/self/fd" ? 1 : 0); // the DIR's own descriptor
}

// This process's threads and open descriptors.
struct Risorse {
    int thread = Voci("/proc/self/task");
    int descrittori = Voci("/proc/self/fd");

    bool operator==(const Risorse&) const = default;
};

inline void PrintTo(const Risorse& r, std::ostream* os)
{
    *os << r.thread << " threads, " << r.descrittori << " descriptors";
}

// A joined thread can stay listed under /proc for a moment after pthread_join has
// returned, and one that is ending may take a while on a loaded machine: the count is
// taken once it has held still for 50 ms.
inline Risorse Quiete()
{
    Risorse prima;
    int ferma = 0;
    for (int i = 0; i < 400 && ferma < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const Risorse dopo;
        ferma = dopo == prima ? ferma + 1 : 0;
        prima = dopo;
    }
    return prima;
}

// The same threads and descriptors as before, allowing the moment above.
inline ::testing::AssertionResult TornaA(const Risorse& prima)
{
    const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    Risorse adesso;
    while (!(adesso == prima) && std::chrono::steady_clock::now() < fine) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        adesso = Risorse();
    }
    if (adesso == prima)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "before: " << prima.thread << " threads, " << prima.descrittori
                                         << " descriptors; now: " << adesso.thread << " threads, "
                                         << adesso.descrittori << " descriptors";
}

// True while some thread of this process is called nome.
inline bool ThreadChiamato(const std::string& nome)
{
    bool trovato = false;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string riga;
            std::getline(comm, riga);
            trovato = trovato || riga == nome;
        }
        closedir(d);
    }
    return trovato;
}

inline bool Infine(const std::function<bool()>& condizione, std::chrono::milliseconds limite = Pazienza)
{
    const auto fine = std::chrono::steady_clock::now() + limite;
    while (!condizione()) {
        if (std::chrono::steady_clock::now() > fine)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// One end of a connection, held by the test.
class Capo {
public:
    explicit Capo(int fd = -1) : fd_(fd) {}
    ~Capo() { Chiudi(); }
    Capo(Capo&& altro) noexcept : fd_(altro.fd_) { altro.fd_ = -1; }
    Capo& operator=(Capo&& altro) noexcept
    {
        std::swap(fd_, altro.fd_);
        return *this;
    }

    int Fd() const { return fd_; }
    bool Valido() const { return fd_ >= 0; }
    void Chiudi()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Closes with a reset instead of an orderly end.
    void Resetta()
    {
        linger l{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        Chiudi();
    }

    bool Manda(const QByteArray& dati) const
    {
        qsizetype fatti = 0;
        while (fatti < dati.size()) {
            const ssize_t n = ::send(fd_, dati.constData() + fatti, static_cast<size_t>(dati.size() - fatti),
                                     MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            fatti += n;
        }
        return true;
    }

    // Reads until numero bytes have come, the peer ends, or the patience runs out.
    QByteArray Leggi(qsizetype numero, std::chrono::milliseconds limite = Pazienza) const
    {
        QByteArray letti;
        const auto fine = std::chrono::steady_clock::now() + limite;
        char buffer[65536];
        while (letti.size() < numero) {
            const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(fine - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (resto.count() <= 0 || ::poll(&p, 1, static_cast<int>(resto.count())) <= 0)
                break;
            const ssize_t n = ::recv(fd_, buffer, std::min<size_t>(sizeof buffer, static_cast<size_t>(numero - letti.size())), 0);
            if (n <= 0)
                break;
            letti.append(buffer, n);
        }
        return letti;
    }

    // Reads until the bytes read end with fine (or the patience runs out).
    QByteArray LeggiFino(const QByteArray& fine, std::chrono::milliseconds limite = Pazienza) const
    {
        QByteArray letti;
        const auto termine = std::chrono::steady_clock::now() + limite;
        while (!letti.endsWith(fine) && std::chrono::steady_clock::now() < termine) {
            const QByteArray uno = Leggi(1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                termine - std::chrono::steady_clock::now()));
            if (uno.isEmpty())
                break;
            letti += uno;
        }
        return letti;
    }

private:
    int fd_;
};

// A listening socket on 127.0.0.1 with a port of the system's choosing.
class Ascolto {
public:
    explicit Ascolto(int coda = 8)
    {
        fd_ = Capo(AscoltaLoopback(coda, porta_));
        if (!fd_.Valido())
            ADD_FAILURE() << "loopback listener: " << std::strerror(errno);
    }

    int Porta() const { return porta_; }
    int Fd() const { return fd_.Fd(); }

    Capo Accetta(std::chrono::milliseconds limite = Pazienza) const
    {
        pollfd p{fd_.Fd(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limite.count())) <= 0)
            return Capo();
        Capo capo(::accept4(fd_.Fd(), nullptr, nullptr, SOCK_CLOEXEC));
        const int uno = 1;
        setsockopt(capo.Fd(), IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
        return capo;
    }

    // A client connection to this listener, made by the test itself.
    Capo Collega() const
    {
        Capo capo(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(porta_));
        if (::connect(capo.Fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            ADD_FAILURE() << "loopback connect: " << std::strerror(errno);
        return capo;
    }

private:
    Capo fd_;
    int porta_ = 0;
};

// A far end that never answers: a listener whose accept queue is full, so the SYN of a further connect is
// dropped and the connect hangs until its time limit.
struct AscoltoMuto {
    Ascolto ascolto{0};
    Capo occupa = ascolto.Collega();

    int Porta() const { return ascolto.Porta(); }
};

// What a transport hands to its callbacks, kept for the test.
class Raccolta {
public:
    void Ricevuti(const char* dati, int numero)
    {
        std::lock_guard<std::mutex> g(lock_);
        dati_.append(dati, numero);
        pezzi_.push_back(numero);
        cambiato_.notify_all();
    }
    void Chiuso(const QString& motivo)
    {
        std::lock_guard<std::mutex> g(lock_);
        motivi_.push_back(motivo);
        cambiato_.notify_all();
    }

    QByteArray Dati() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return dati_;
    }
    std::vector<int> Pezzi() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return pezzi_;
    }
    std::vector<QString> Motivi() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return motivi_;
    }
    void Svuota()
    {
        std::lock_guard<std::mutex> g(lock_);
        dati_.clear();
        pezzi_.clear();
    }

    bool AttendiDati(const std::function<bool(const QByteArray&)>& pronto) const
    {
        std::unique_lock<std::mutex> g(lock_);
        return cambiato_.wait_for(g, Pazienza, [&] { return pronto(dati_); });
    }
    bool AttendiContiene(const QByteArray& testo) const
    {
        return AttendiDati([&](const QByteArray& d) { return d.contains(testo); });
    }
    bool AttendiChiuso() const
    {
        std::unique_lock<std::mutex> g(lock_);
        return cambiato_.wait_for(g, Pazienza, [&] { return !motivi_.empty(); });
    }

private:
    mutable std::mutex lock_;
    mutable std::condition_variable cambiato_;
    QByteArray dati_;
    std::vector<int> pezzi_;
    std::vector<QString> motivi_;
};

} // namespace Nivara::Test
