#include "transport/tcp/TrasportoTcp.h"

#include "fonda/tools/FTools.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace Nivara {

namespace {

using Orologio = std::chrono::steady_clock;

#ifdef MSG_NOSIGNAL
constexpr int SenzaSegnale = MSG_NOSIGNAL;
#else
constexpr int SenzaSegnale = 0; // SO_NOSIGPIPE is set on the socket instead
#endif

QString Messaggio(int errore)
{
    return QString::fromStdString(std::system_category().message(errore));
}

bool Bloccante(int fd, bool bloccante)
{
    const int flag = fcntl(fd, F_GETFL);
    if (flag < 0)
        return false;
    return fcntl(fd, F_SETFL, bloccante ? (flag & ~O_NONBLOCK) : (flag | O_NONBLOCK)) == 0;
}

// A socket for one resolved address, close-on-exec, non-blocking, no Nagle; -1 with errno.
int Socket(const addrinfo& indirizzo)
{
    const int fd = ::socket(indirizzo.ai_family, indirizzo.ai_socktype, indirizzo.ai_protocol);
    if (fd < 0)
        return -1;
    const int uno = 1;
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || !Bloccante(fd, false) ||
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno) != 0) {
        const int errore = errno;
        ::close(fd);
        errno = errore;
        return -1;
    }
#ifdef SO_NOSIGPIPE
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &uno, sizeof uno);
#endif
    return fd;
}

enum class Esito { Connesso, Fallito, Scaduto };

// Waits for a non-blocking connect until the deadline; errore gets errno's value on failure.
Esito Attendi(int fd, Orologio::time_point scadenza, int& errore)
{
    for (;;) {
        const auto resto = std::chrono::ceil<std::chrono::milliseconds>(scadenza - Orologio::now());
        if (resto.count() <= 0)
            return Esito::Scaduto;
        pollfd attesa{fd, POLLOUT, 0};
        const int pronti = ::poll(&attesa, 1, static_cast<int>(resto.count()));
        if (pronti < 0 && errno == EINTR)
            continue;
        if (pronti < 0) {
            errore = errno;
            return Esito::Fallito;
        }
        if (pronti == 0)
            continue; // the deadline is checked at the top
        socklen_t lunghezza = sizeof errore;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &errore, &lunghezza) != 0)
            errore = errno;
        return errore == 0 ? Esito::Connesso : Esito::Fallito;
    }
}

// Resolves host and tries each address in turn until one connects or the deadline passes.
int Connetti(const QString& host, int porta, Orologio::time_point scadenza, QString& errore)
{
    addrinfo richiesta{};
    richiesta.ai_family = AF_UNSPEC;
    richiesta.ai_socktype = SOCK_STREAM;
    richiesta.ai_protocol = IPPROTO_TCP;
    addrinfo* indirizzi = nullptr;
    const QByteArray nome = host.toUtf8();
    const QByteArray servizio = QByteArray::number(porta);
    const int risolto = ::getaddrinfo(nome.constData(), servizio.constData(), &richiesta, &indirizzi);
    if (risolto != 0) {
        errore = risolto == EAI_SYSTEM ? Messaggio(errno) : QString::fromLocal8Bit(gai_strerror(risolto));
        return -1;
    }
    int connesso = -1;
    errore = QStringLiteral("nessun indirizzo per ") + host;
    for (const addrinfo* a = indirizzi; a && connesso < 0; a = a->ai_next) {
        const int fd = Socket(*a);
        if (fd < 0) {
            errore = Messaggio(errno);
            continue;
        }
        int codice = 0;
        Esito esito = Esito::Connesso;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            if (errno == EINPROGRESS || errno == EINTR)
                esito = Attendi(fd, scadenza, codice);
            else {
                codice = errno;
                esito = Esito::Fallito;
            }
        }
        if (esito == Esito::Connesso && !Bloccante(fd, true)) {
            codice = errno;
            esito = Esito::Fallito;
        }
        if (esito == Esito::Connesso) {
            connesso = fd;
            break;
        }
        ::close(fd);
        if (esito == Esito::Scaduto) {
            errore = QStringLiteral("nessuna risposta in 10 s");
            break;
        }
        errore = Messaggio(codice);
    }
    freeaddrinfo(indirizzi);
    return connesso;
}

} // namespace

TrasportoTcp::TrasportoTcp(QString host, int porta) : host_(std::move(host)), porta_(porta) {}

TrasportoTcp::~TrasportoTcp()
{
    if (idLettore_.load() == std::this_thread::get_id()) {
        // Released from within Chiuso: the reading thread touches nothing of ours
        // after that call returns, so the socket can go now and the thread runs out alone.
        Chiudi();
        int fd = -1;
        {
            std::lock_guard<std::mutex> scrittura(scrittura_);
            fd = socket_.exchange(-1);
        }
        if (fd >= 0)
            ::close(fd);
        if (lettore_.joinable())
            lettore_.detach();
        return;
    }
    Chiudi();
}

QString TrasportoTcp::Nome() const
{
    return QStringLiteral("TCP ") + host_ + u':' + QString::number(porta_);
}

QString TrasportoTcp::Errore() const
{
    std::lock_guard<std::mutex> guardia(erroreLock_);
    return errore_;
}

void TrasportoTcp::SetErrore(const QString& errore)
{
    std::lock_guard<std::mutex> guardia(erroreLock_);
    errore_ = errore;
}

bool TrasportoTcp::Interattivo() const
{
    return false;
}

void TrasportoTcp::SetRicevuti(RicevutiFn ricevuti)
{
    ricevuti_ = std::move(ricevuti);
}

void TrasportoTcp::SetChiuso(ChiusoFn chiuso)
{
    chiuso_ = std::move(chiuso);
}

bool TrasportoTcp::Apri()
{
    // The reading thread starts only once Apri has let go of everything it holds, so that
    // a Chiuso handler releasing the transport at once never pulls anything from under it.
    std::promise<void> via;
    {
        std::lock_guard<std::mutex> guardia(ciclo_);
        if (usato_) {
            SetErrore(QStringLiteral("la connessione e' gia' stata aperta una volta"));
            return false;
        }
        usato_ = true;
        chiusoLocale_.store(false);

        QString errore;
        const int fd = Connetti(host_, porta_, Orologio::now() + AttesaConnessione, errore);
        if (fd < 0) {
            SetErrore(errore);
            return false;
        }
        socket_.store(fd);
        aperto_.store(true);
        Avviato();
        try {
            lettore_ = std::thread([this, pronto = via.get_future()] {
                pronto.wait();
                Ricezione();
            });
        } catch (const std::system_error& e) {
            SetErrore(QString::fromLocal8Bit(e.what()));
            aperto_.store(false);
            Rilascia();
            return false;
        }
    }
    via.set_value();
    return true;
}

void TrasportoTcp::Chiudi()
{
    chiusoLocale_.store(true);
    if (idLettore_.load() == std::this_thread::get_id()) {
        // From a callback on the reading thread: it cannot wait for itself. Ending
        // the connection here is enough; the loop sees the flag when the callback returns.
        aperto_.store(false);
        const int fd = socket_.load();
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        return;
    }
    std::lock_guard<std::mutex> guardia(ciclo_);
    aperto_.store(false);
    Rilascia();
}

void TrasportoTcp::Rilascia()
{
    // shutdown wakes both a blocked recv and a writer blocked in send, so the
    // write lock below is free soon and the reading thread ends.
    int fd = socket_.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    if (lettore_.joinable())
        lettore_.join();
    idLettore_.store(std::thread::id{}); // a later thread may be given the same id
    {
        std::lock_guard<std::mutex> scrittura(scrittura_);
        fd = socket_.exchange(-1);
    }
    if (fd >= 0)
        ::close(fd);
}

bool TrasportoTcp::Invia(const char* dati, int numero)
{
    return Scrivi(dati, numero);
}

bool TrasportoTcp::Scrivi(const char* dati, int numero)
{
    if (numero < 0 || (numero > 0 && !dati))
        return false;
    std::lock_guard<std::mutex> guardia(scrittura_);
    const int fd = socket_.load();
    if (fd < 0 || chiusoLocale_.load())
        return false;
    int scritti = 0;
    while (scritti < numero) {
        const ssize_t n = ::send(fd, dati + scritti, static_cast<size_t>(numero - scritti), SenzaSegnale);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int errore = errno;
            if (!chiusoLocale_.load())
                SetErrore(Messaggio(errore));
            return false;
        }
        scritti += static_cast<int>(n);
    }
    return true;
}

void TrasportoTcp::Arrivati(const char* dati, int numero)
{
    Consegna(dati, numero);
}

void TrasportoTcp::Avviato() {}

void TrasportoTcp::Consegna(const char* dati, int numero)
{
    if (numero >= 1 && ricevuti_)
        ricevuti_(dati, numero);
}

void TrasportoTcp::Ricezione()
{
    idLettore_.store(std::this_thread::get_id());
    FONDA::FTools::NomeThread("NIVARA rete");
    const int fd = socket_.load();
    // One system call takes whatever has arrived, up to a whole read buffer; the receiver still gets it
    // in pieces of at most Pezzo bytes, in order, one piece at a time.
    const std::unique_ptr<char[]> buffer = std::make_unique<char[]>(Lettura);
    QString motivo = QStringLiteral("connessione chiusa dal server");
    bool avanti = true;
    while (avanti && aperto_.load(std::memory_order_acquire)) {
        const ssize_t n = ::recv(fd, buffer.get(), Lettura, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            motivo = Messaggio(errno);
            break;
        }
        if (n == 0)
            break;
        for (ssize_t fatti = 0; fatti < n; fatti += Pezzo) {
            // A Chiudi from within the previous piece ends the delivery at once.
            if (!aperto_.load(std::memory_order_acquire)) {
                avanti = false;
                break;
            }
            try {
                Arrivati(buffer.get() + fatti, static_cast<int>(std::min<ssize_t>(Pezzo, n - fatti)));
            } catch (const std::exception& e) {
                motivo = QString::fromUtf8(e.what());
                avanti = false;
                break;
            } catch (...) {
                motivo = QStringLiteral("errore sconosciuto nella ricezione");
                avanti = false;
                break;
            }
        }
    }
    bool atteso = true;
    if (aperto_.compare_exchange_strong(atteso, false)) {
        // A copy: the handler may release this transport.
        const ChiusoFn chiuso = chiuso_;
        if (chiuso)
            chiuso(motivo);
    }
}

} // namespace Nivara
