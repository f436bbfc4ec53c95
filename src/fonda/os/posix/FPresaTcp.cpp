#include "fonda/os/FPresaTcp.h"
#include "fonda/os/FErroriSistema.h"

#include "fonda/os/FSveglia.h"
#include "fonda/os/FThread.h"
#include "fonda/os/posix/FPosix.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

enum class Esito { Connesso, Fallito, Scaduto, Annullato };

int Resto(Orologio::time_point scadenza)
{
    const auto resto = std::chrono::ceil<std::chrono::milliseconds>(scadenza - Orologio::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, resto.count()));
}

// Waits for fd to be ready for eventi until the deadline or a ring of interruzione (none: never rung).
Esito Aspetta(int fd, short eventi, Orologio::time_point scadenza, const FSveglia* interruzione, int& errore)
{
    const FSveglia mai; // never opened: waits on fd alone
    const FSveglia& sveglia = interruzione ? *interruzione : mai;
    for (;;) {
        const int resto = Resto(scadenza);
        switch (sveglia.Attendi(fd, eventi, resto)) {
        case FSveglia::Esito::Pronto:
            return Esito::Connesso;
        case FSveglia::Esito::Suonata:
            return Esito::Annullato;
        case FSveglia::Esito::Errore:
            errore = errno;
            return Esito::Fallito;
        case FSveglia::Esito::Scaduto:
            if (resto <= 0)
                return Esito::Scaduto;
            break; // the deadline is checked again at the top
        }
    }
}

// Waits for a non-blocking connect until the deadline; errore gets errno's value on failure.
Esito Attendi(int fd, Orologio::time_point scadenza, const FSveglia* interruzione, int& errore)
{
    const Esito esito = Aspetta(fd, FSveglia::Scrivibile, scadenza, interruzione, errore);
    if (esito != Esito::Connesso)
        return esito;
    socklen_t lunghezza = sizeof errore;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &errore, &lunghezza) != 0)
        errore = errno;
    return errore == 0 ? Esito::Connesso : Esito::Fallito;
}

std::mutex& BloccoPrima()
{
    static std::mutex blocco;
    return blocco;
}

std::function<void(const QString&)>& PrimaDiRisolvere()
{
    static std::function<void(const QString&)> prima;
    return prima;
}

// One name resolution, shared by the resolving thread and the caller, which may stop waiting for it.
struct Risoluzione {
    std::mutex Blocco;
    addrinfo* Indirizzi = nullptr;
    int Codice = 0;
    int Sistema = 0;
    int Segnale[2] = {-1, -1}; // written once the resolution is over

    ~Risoluzione()
    {
        if (Indirizzi)
            freeaddrinfo(Indirizzi);
        for (const int fd : Segnale) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

addrinfo Richiesta(int flag)
{
    addrinfo richiesta{};
    richiesta.ai_family = AF_UNSPEC;
    richiesta.ai_socktype = SOCK_STREAM;
    richiesta.ai_protocol = IPPROTO_TCP;
    richiesta.ai_flags = flag;
    return richiesta;
}

QString ErroreRisoluzione(int codice, int sistema)
{
    return codice == EAI_SYSTEM ? FPresaTcp::Messaggio(sistema) : QString::fromLocal8Bit(gai_strerror(codice));
}

// The addresses of host (the caller frees them), or null with errore. A numeric address needs no resolver;
// a name is resolved on a thread of its own so that the deadline and the interruption bound the wait.
addrinfo* Risolvi(const QString& host, int porta, Orologio::time_point scadenza, const FSveglia* interruzione,
                  QString& errore)
{
    const QByteArray nome = host.toUtf8();
    const QByteArray servizio = QByteArray::number(porta);
    addrinfo* indirizzi = nullptr;
    const addrinfo numerica = Richiesta(AI_NUMERICHOST);
    const int subito = ::getaddrinfo(nome.constData(), servizio.constData(), &numerica, &indirizzi);
    if (subito == 0)
        return indirizzi;
    if (subito != EAI_NONAME) {
        errore = ErroreRisoluzione(subito, errno);
        return nullptr;
    }
    auto risoluzione = std::make_shared<Risoluzione>();
    if (!Posix::ApriPipe(risoluzione->Segnale)) {
        errore = FPresaTcp::Messaggio(errno);
        return nullptr;
    }
    std::thread risolutore;
    try {
        risolutore = std::thread([risoluzione, host, nome, servizio] {
            FThread::Nome("NIVARA nomi");
            std::function<void(const QString&)> prima;
            {
                std::lock_guard guardia(BloccoPrima());
                prima = PrimaDiRisolvere();
            }
            if (prima)
                prima(host);
            const addrinfo richiesta = Richiesta(0);
            addrinfo* trovati = nullptr;
            const int codice = ::getaddrinfo(nome.constData(), servizio.constData(), &richiesta, &trovati);
            const int sistema = errno;
            {
                std::lock_guard guardia(risoluzione->Blocco);
                risoluzione->Indirizzi = trovati;
                risoluzione->Codice = codice;
                risoluzione->Sistema = sistema;
            }
            const char segno = 1;
            [[maybe_unused]] const ssize_t scritto = ::write(risoluzione->Segnale[1], &segno, 1);
        });
    } catch (const std::system_error& e) {
        errore = QString::fromLocal8Bit(e.what());
        return nullptr;
    }
    int codice = 0;
    const Esito esito = Aspetta(risoluzione->Segnale[0], FSveglia::Leggibile, scadenza, interruzione, codice);
    if (esito != Esito::Connesso) {
        // The thread holds its own share of the resolution and ends when the resolver answers.
        risolutore.detach();
        errore = esito == Esito::Annullato ? QStringLiteral("tentativo annullato")
                 : esito == Esito::Scaduto ? QStringLiteral("nessuna risposta in 10 s")
                                           : FPresaTcp::Messaggio(codice);
        return nullptr;
    }
    risolutore.join(); // it has written its answer: it is ending
    std::lock_guard guardia(risoluzione->Blocco);
    if (risoluzione->Codice != 0) {
        errore = ErroreRisoluzione(risoluzione->Codice, risoluzione->Sistema);
        return nullptr;
    }
    return std::exchange(risoluzione->Indirizzi, nullptr);
}

} // namespace

QString FPresaTcp::Messaggio(int errore)
{
    return FErroriSistema::Testo(errore);
}

void FPresaTcp::ImpostaPrimaDiRisolvere(std::function<void(const QString& host)> prima)
{
    std::lock_guard guardia(BloccoPrima());
    PrimaDiRisolvere() = std::move(prima);
}

int FPresaTcp::Connetti(const QString& host, int porta, std::chrono::steady_clock::time_point scadenza,
                        QString& errore, const FSveglia* interruzione)
{
    addrinfo* indirizzi = Risolvi(host, porta, scadenza, interruzione, errore);
    if (!indirizzi)
        return -1;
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
                esito = Attendi(fd, scadenza, interruzione, codice);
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
        if (esito == Esito::Annullato) {
            errore = QStringLiteral("tentativo annullato");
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

qsizetype FPresaTcp::InviaSenzaAttesa(int presa, const char* dati, qsizetype numero)
{
    for (;;) {
        const ssize_t n = ::send(presa, dati, static_cast<size_t>(numero), SenzaSegnale | MSG_DONTWAIT);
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
