#include "fonda/os/FPresaLocale.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace FONDA {

qsizetype FPresaLocale::LunghezzaMassima()
{
    return static_cast<qsizetype>(sizeof(sockaddr_un::sun_path)) - 1;
}

FPresaLocale::Voce FPresaLocale::Esamina(const QString& percorso, FIdUtente utente, int* errore)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(percorso).constData(), &info) != 0) {
        if (errno == ENOENT)
            return Voce::Manca;
        if (errore)
            *errore = errno;
        return Voce::Errore;
    }
    return S_ISSOCK(info.st_mode) && info.st_uid == utente ? Voce::Nostra : Voce::Estranea;
}

int FPresaLocale::Rimuovi(const QString& percorso)
{
    if (::unlink(QFile::encodeName(percorso).constData()) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

int FPresaLocale::Prendi(qintptr presa)
{
    const int copia = ::fcntl(static_cast<int>(presa), F_DUPFD_CLOEXEC, 0);
    if (copia >= 0)
        Bloccante(copia);
    return copia;
}

void FPresaLocale::Bloccante(int presa)
{
    const int stato = ::fcntl(presa, F_GETFL);
    if (stato >= 0)
        ::fcntl(presa, F_SETFL, stato & ~O_NONBLOCK);
}

std::optional<std::int64_t> FPresaLocale::ProcessoPari(int presa)
{
#if defined(__linux__)
    struct ucred credenziali {};
    socklen_t lunghezza = sizeof(credenziali);
    if (::getsockopt(presa, SOL_SOCKET, SO_PEERCRED, &credenziali, &lunghezza) != 0
        || lunghezza != sizeof(credenziali) || credenziali.pid <= 0)
        return std::nullopt;
    return credenziali.pid;
#else
    (void)presa;
    return std::nullopt;
#endif
}

std::optional<FIdUtente> FPresaLocale::UtentePari(int presa)
{
#if defined(__linux__)
    struct ucred credenziali {};
    socklen_t lunghezza = sizeof(credenziali);
    if (::getsockopt(presa, SOL_SOCKET, SO_PEERCRED, &credenziali, &lunghezza) != 0
        || lunghezza != sizeof(credenziali))
        return std::nullopt;
    return credenziali.uid;
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(presa, &uid, &gid) != 0)
        return std::nullopt;
    return uid;
#endif
}

qsizetype FPresaLocale::Leggi(int presa, char* dati, qsizetype numero)
{
    for (;;) {
        const ssize_t letti = ::read(presa, dati, static_cast<size_t>(numero));
        if (letti < 0 && errno == EINTR)
            continue;
        return letti;
    }
}

bool FPresaLocale::ScriviTutto(int presa, const char* dati, qsizetype numero)
{
#if defined(MSG_NOSIGNAL)
    constexpr int SenzaSegnale = MSG_NOSIGNAL;
#else
    constexpr int SenzaSegnale = 0;
    // No MSG_NOSIGNAL here: the socket itself is told not to raise SIGPIPE (not a socket: nothing happens).
    const int uno = 1;
    ::setsockopt(presa, SOL_SOCKET, SO_NOSIGPIPE, &uno, sizeof uno);
#endif
    bool socket = true;
    while (numero > 0) {
        const ssize_t scritti = socket ? ::send(presa, dati, static_cast<size_t>(numero), SenzaSegnale)
                                       : ::write(presa, dati, static_cast<size_t>(numero));
        if (scritti < 0) {
            if (errno == EINTR)
                continue;
            if (socket && errno == ENOTSOCK) {
                socket = false;
                continue;
            }
            return false;
        }
        dati += scritti;
        numero -= scritti;
    }
    return true;
}

void FPresaLocale::Interrompi(int presa)
{
    ::shutdown(presa, SHUT_RDWR);
}

bool FPresaLocale::Riattaccata(int presa, int millisecondi)
{
    pollfd attesa{presa, POLLIN | POLLRDHUP, 0};
    int pronte;
    do {
        pronte = ::poll(&attesa, 1, millisecondi);
    } while (pronte < 0 && errno == EINTR);
    if (pronte <= 0)
        return false;
    if (attesa.revents & (POLLHUP | POLLRDHUP | POLLERR))
        return true;
    char uno;
    return ::recv(presa, &uno, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void FPresaLocale::Chiudi(int presa)
{
    if (presa >= 0)
        ::close(presa);
}

} // namespace FONDA
