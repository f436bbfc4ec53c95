#include "fonda/os/posix/FPosix.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include <fcntl.h>
#include <unistd.h>

namespace FONDA::Posix {

bool ScriviTutto(int fd, const char* dati, std::ptrdiff_t quanti) noexcept
{
    while (quanti > 0) {
        const ssize_t fatti = ::write(fd, dati, static_cast<size_t>(quanti));
        if (fatti < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        dati += fatti;
        quanti -= fatti;
    }
    return true;
}

bool ApriPipe(int fd[2]) noexcept
{
    fd[0] = fd[1] = -1;
#if defined(__APPLE__)
    if (::pipe(fd) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        if (::fcntl(fd[i], F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fd[i], F_SETFL, ::fcntl(fd[i], F_GETFL) | O_NONBLOCK) != 0) {
            const int errore = errno;
            ::close(fd[0]);
            ::close(fd[1]);
            fd[0] = fd[1] = -1;
            errno = errore;
            return false;
        }
    }
    return true;
#else
    if (::pipe2(fd, O_CLOEXEC | O_NONBLOCK) == 0)
        return true;
    fd[0] = fd[1] = -1;
    return false;
#endif
}

int GruppoProprio(posix_spawnattr_t& attributi) noexcept
{
    sigset_t vuoto;
    sigemptyset(&vuoto);
    sigset_t predefiniti;
    sigemptyset(&predefiniti);
    for (int segnale : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&predefiniti, segnale);
    int errore = posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK
                                                           | POSIX_SPAWN_SETSIGDEF);
    if (errore == 0)
        errore = posix_spawnattr_setpgroup(&attributi, 0);
    if (errore == 0)
        errore = posix_spawnattr_setsigmask(&attributi, &vuoto);
    if (errore == 0)
        errore = posix_spawnattr_setsigdefault(&attributi, &predefiniti);
    return errore;
}

} // namespace FONDA::Posix
