#include "fonda/os/FDescrittore.h"

#include <unistd.h>

namespace FONDA {

void FDescrittore::Reimposta(int fd) noexcept
{
    Chiudi();
    fd_ = fd;
}

bool FDescrittore::Chiudi() noexcept
{
    if (fd_ < 0)
        return true;
    // Not retried on EINTR: on Linux the descriptor is gone either way, and a retry could close another's.
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
}

} // namespace FONDA
