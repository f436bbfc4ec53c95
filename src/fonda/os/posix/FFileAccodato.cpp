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

bool FFileAccodato::Apri(const QString& percorso, unsigned permessi, std::error_code& errore)
{
    Chiudi();
    fd_ = ::open(QFile::encodeName(percorso).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                 static_cast<mode_t>(permessi));
    if (fd_ < 0) {
        errore = {errno, std::system_category()};
        return false;
    }
    // A file made by an older build may be open to others: an own file gets no more access than asked.
    struct stat stato {};
    if (::fstat(fd_, &stato) == 0 && stato.st_uid == ::geteuid() &&
        (stato.st_mode & 0777 & ~static_cast<mode_t>(permessi)) != 0)
        (void)::fchmod(fd_, stato.st_mode & 0777 & static_cast<mode_t>(permessi));
    errore.clear();
    return true;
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
