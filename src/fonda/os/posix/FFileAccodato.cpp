#include "fonda/os/FFileAccodato.h"

#include "fonda/os/FDescrittore.h"
#include "fonda/os/posix/FPosix.h"

#include <QFile>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FONDA {

namespace {

// Read by a signal handler: a plain atomic descriptor, -1 when none.
std::atomic<int> perISegnali{-1};

} // namespace

FFileAccodato::~FFileAccodato()
{
    Chiudi();
}

namespace {

// Opens for appending with the extra flags; the descriptor, or -1 with errore set.
int ApriPerAccodare(const QString& percorso, unsigned permessi, int altri, std::error_code& errore)
{
    const int fd = ::open(QFile::encodeName(percorso).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | altri,
                          static_cast<mode_t>(permessi));
    if (fd < 0)
        errore = {errno, std::system_category()};
    else
        errore.clear();
    return fd;
}

} // namespace

bool FFileAccodato::Apri(const QString& percorso, unsigned permessi, std::error_code& errore)
{
    Chiudi();
    fd_ = ApriPerAccodare(percorso, permessi, 0, errore);
    if (fd_ < 0)
        return false;
    // A file made by an older build may be open to others: an own file gets no more access than asked.
    struct stat stato {};
    if (::fstat(fd_, &stato) == 0 && stato.st_uid == ::geteuid() &&
        (stato.st_mode & 0777 & ~static_cast<mode_t>(permessi)) != 0)
        (void)::fchmod(fd_, stato.st_mode & 0777 & static_cast<mode_t>(permessi));
    return true;
}

bool FFileAccodato::ApriNuovo(const QString& percorso, unsigned permessi, std::error_code& errore)
{
    Chiudi();
    fd_ = ApriPerAccodare(percorso, permessi, O_EXCL | O_NOFOLLOW, errore);
    return fd_ >= 0;
}

bool FFileAccodato::Scrivi(const char* dati, std::ptrdiff_t quanti, std::error_code& errore)
{
    if (fd_ < 0) {
        errore = {EBADF, std::system_category()};
        return false;
    }
    if (Posix::ScriviTutto(fd_, dati, quanti)) {
        errore.clear();
        return true;
    }
    errore = {errno, std::system_category()};
    return false;
}

void FFileAccodato::Chiudi()
{
    if (fd_ < 0)
        return;
    // The signal handler forgets it first, unless another file took its place meanwhile.
    int atteso = fd_;
    perISegnali.compare_exchange_strong(atteso, -1);
    FDescrittore(fd_).Chiudi();
    fd_ = -1;
}

bool FFileAccodato::Scrivi(const char* dati, std::ptrdiff_t quanti)
{
    return fd_ >= 0 && Posix::ScriviTutto(fd_, dati, quanti);
}

std::int64_t FFileAccodato::Dimensione() const
{
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0)
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}

void FFileAccodato::PerISegnali()
{
    perISegnali.store(fd_);
}

void FFileAccodato::ScriviDaSegnale(const char* dati, std::ptrdiff_t quanti) noexcept
{
    const int fd = perISegnali.load();
    if (fd >= 0)
        Posix::ScriviTutto(fd, dati, quanti);
}

} // namespace FONDA
