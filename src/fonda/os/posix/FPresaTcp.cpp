#include "fonda/os/FPresaTcp.h"
#include "fonda/os/FErroriSistema.h"

#include <QByteArray>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace FONDA {

namespace {

using Orologio = std::chrono::steady_clock;

#ifdef MSG_NOSIGNAL
constexpr int SenzaSegnale = MSG_NOSIGNAL;
#else
constexpr int SenzaSegnale = 0; // SO_NOSIGPIPE is set on the socket instead
#endif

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

} // namespace

QString FPresaTcp::Messaggio(int errore)
{
    return FErroriSistema::Testo(errore);
}

int FPresaTcp::Connetti(const QString& host, int porta, std::chrono::steady_clock::time_point scadenza,
                        QString& errore)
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

qsizetype FPresaTcp::Ricevi(int presa, char* dati, qsizetype numero)
{
    for (;;) {
        const ssize_t n = ::recv(presa, dati, static_cast<size_t>(numero), 0);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

qsizetype FPresaTcp::Invia(int presa, const char* dati, qsizetype numero)
{
    for (;;) {
        const ssize_t n = ::send(presa, dati, static_cast<size_t>(numero), SenzaSegnale);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

void FPresaTcp::Interrompi(int presa)
{
    if (presa >= 0)
        ::shutdown(presa, SHUT_RDWR);
}

void FPresaTcp::Chiudi(int presa)
{
    if (presa >= 0)
        ::close(presa);
}

} // namespace FONDA
