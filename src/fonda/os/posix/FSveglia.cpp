#include "fonda/os/FSveglia.h"

#include "fonda/os/posix/FPosix.h"

#include <algorithm>
#include <chrono>

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace FONDA {

// The event masks of the interface are poll's own.
static_assert(FSveglia::Leggibile == POLLIN && FSveglia::Scrivibile == POLLOUT);

FSveglia::~FSveglia()
{
    for (int fd : fd_) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool FSveglia::Apri()
{
    if (fd_[0] >= 0)
        return true;
    return Posix::ApriPipe(fd_);
}

void FSveglia::Suona()
{
    if (fd_[1] < 0)
        return;
    const char segno = 1;
    // A full pipe is rung already.
    [[maybe_unused]] const ssize_t scritto = ::write(fd_[1], &segno, 1);
}

FSveglia::Esito FSveglia::Attendi(int fd, short eventi, int millisecondi, short* revents) const
{
    using Orologio = std::chrono::steady_clock;
    const auto limite = Orologio::now() + std::chrono::milliseconds(std::max(0, millisecondi));
    int attesa = millisecondi;
    for (;;) {
        pollfd attese[2] = {{fd, eventi, 0}, {fd_[0], POLLIN, 0}};
        const int pronti = ::poll(attese, 2, attesa);
        if (revents)
            *revents = attese[0].revents;
        if (pronti < 0 && errno != EINTR)
            return Esito::Errore;
        if (pronti > 0 && attese[1].revents != 0)
            return Esito::Suonata;
        if (pronti > 0 && attese[0].revents != 0)
            return Esito::Pronto;
        if (millisecondi >= 0) {
            const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Orologio::now());
            if (pronti == 0 || resto.count() <= 0)
                return Esito::Scaduto;
            attesa = static_cast<int>(resto.count());
        }
    }
}

FSveglia::Scrittura FSveglia::ScriviTutto(int fd, const char* dati, int numero) const
{
    int fatti = 0;
    while (fatti < numero) {
        const ssize_t scritti = ::write(fd, dati + fatti, static_cast<size_t>(numero - fatti));
        if (scritti > 0) {
            fatti += static_cast<int>(scritti);
            continue;
        }
        if (scritti < 0 && errno == EINTR)
            continue;
        if (scritti < 0 && errno == EAGAIN) {
            short revents = 0;
            const Esito esito = Attendi(fd, POLLOUT, -1, &revents);
            if (esito == Esito::Suonata)
                return Scrittura::Suonata;
            if (esito == Esito::Errore)
                return Scrittura::Errore;
            if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (revents & POLLOUT) == 0) {
                errno = (revents & POLLNVAL) != 0 ? EBADF : EIO;
                return Scrittura::Errore;
            }
            continue;
        }
        if (scritti == 0)
            errno = EIO;
        return Scrittura::Errore;
    }
    return Scrittura::Fatta;
}

} // namespace FONDA
