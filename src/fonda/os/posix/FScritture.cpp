#include "fonda/os/posix/FScritture.h"

#include <cerrno>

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

} // namespace FONDA::Posix
