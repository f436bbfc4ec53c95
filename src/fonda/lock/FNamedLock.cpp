/*
 * Holds an exclusive flock through a single descriptor, where fd_ being zero or more is the whole
 * record of the lock being held. TryAcquire gives up what the object held before, then opens,
 * checks and locks the file. Moving hands the descriptor over, and Release or destruction closes
 * it. The lock file stays on disk.
 */
#include "fonda/lock/FNamedLock.h"

#include <QDir>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FONDA {

FNamedLock::~FNamedLock()
{
    Release();
}

FNamedLock::FNamedLock(FNamedLock&& other) noexcept : fd_(other.fd_), errore_(std::move(other.errore_))
{
    other.fd_ = -1;
}

FNamedLock& FNamedLock::operator=(FNamedLock&& other) noexcept
{
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        errore_ = std::move(other.errore_);
        other.fd_ = -1;
    }
    return *this;
}

bool FNamedLock::TryAcquire(const QString& folder, const QString& name)
{
    Release();
    errore_.clear();
    const QByteArray path = QDir(folder).filePath(name + ".lock").toLocal8Bit();
    // O_NOFOLLOW: a planted symbolic link must not make us create or lock another file.
    // O_CLOEXEC: children (ssh, shells) must not inherit the slot and keep it after we end.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        errore_ = QString::fromLocal8Bit(path) + ": " + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st {};
    // Asked of the open descriptor, not the path, so the file checked is the one locked.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        errore_ = QString::fromLocal8Bit(path) + ": non e' un file dell'utente";
        ::close(fd);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A lock held elsewhere leaves Errore() empty, which tells it from a real failure.
        if (errno != EWOULDBLOCK)
            errore_ = QString::fromLocal8Bit(path) + ": " + QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void FNamedLock::Release()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

QString FNamedLock::RuntimeFolder(const QString& fallback)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        struct stat st {};
        // lstat rejects a symbolic link, and one group or other permission bit is enough to fall
        // back: 0700 passes, 0750 leaves 0050.
        if (::lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 0077) == 0)
            return QString::fromLocal8Bit(runtime);
    }
    return fallback;
}

} // namespace FONDA
