#include "fonda/os/posix/FSerialVelocita.h"

#include <cerrno>

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

namespace FONDA {

#if defined(__linux__)

int FSerialVelocitaLibera(int fd, int baud)
{
    struct termios2 impostazioni {};
    if (::ioctl(fd, TCGETS2, &impostazioni) != 0)
        return errno;
    impostazioni.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    impostazioni.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    impostazioni.c_ispeed = static_cast<speed_t>(baud);
    impostazioni.c_ospeed = static_cast<speed_t>(baud);
    if (::ioctl(fd, TCSETS2, &impostazioni) != 0)
        return errno;
    return 0;
}

int FSerialVelocitaAttuale(int fd)
{
    struct termios2 impostazioni {};
    if (::ioctl(fd, TCGETS2, &impostazioni) != 0)
        return -1;
    return static_cast<int>(impostazioni.c_ospeed);
}

#else

int FSerialVelocitaLibera(int, int)
{
    return EINVAL;
}

int FSerialVelocitaAttuale(int)
{
    return -1;
}

#endif

} // namespace FONDA
