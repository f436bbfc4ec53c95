#include "fonda/os/FConsole.h"

#include "fonda/os/posix/FPosix.h"

#include <unistd.h>

namespace FONDA {

bool FConsole::UscitaTerminale()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

bool FConsole::ScriviUscita(const char* dati, std::ptrdiff_t quanti)
{
    return Posix::ScriviTutto(STDOUT_FILENO, dati, quanti);
}

} // namespace FONDA
