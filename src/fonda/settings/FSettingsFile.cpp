#include "fonda/settings/FSettingsFile.h"

#include "fonda/settings/FSettingsReadError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FONDA {

namespace {

QString Reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void Fail(const QString& what, const QString& path, int error)
{
    throw std::runtime_error((what + " " + path + ": " + Reason(error)).toStdString());
}

// Permission bits for a file that replaces or copies original.
mode_t ModeLike(const QString& original)
{
    struct stat st {};
    if (::stat(QFile::encodeName(original).constData(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    return S_IRUSR | S_IWUSR;
}

// Writes all of bytes to fd; false with errno set on failure.
bool WriteAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t done = ::write(fd, data, static_cast<size_t>(left));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += done;
        left -= done;
    }
    return true;
}

// Writes a fresh file at target (which must not exist) with mode; throws on failure.
void WriteNew(const QString& target, const QByteArray& bytes, mode_t mode, int extraFlags)
{
    const QByteArray name = QFile::encodeName(target);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | extraFlags, S_IRUSR | S_IWUSR);
    if (fd < 0)
        Fail("cannot create", target, errno);
    int error = 0;
    if (::fchmod(fd, mode) != 0 || !WriteAll(fd, bytes) || ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        Fail("cannot write", target, error);
}

} // namespace

std::optional<QByteArray> FSettingsFile::Read(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        // Non-blocking, so that a pipe in the file's place cannot stall the start.
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Missing (also behind a dangling link, or under a path part that is no folder): the first save makes it.
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw FSettingsReadError("cannot read the settings " + path + ": " + Reason(errno));
    }
    QByteArray bytes;
    int error = 0;
    QString reason;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        reason = QStringLiteral("not a regular file");
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                break;
            }
            if (got == 0)
                break;
            bytes.append(buffer, got);
        }
    }
    ::close(fd);
    if (error != 0)
        reason = Reason(error);
    if (!reason.isEmpty())
        throw FSettingsReadError("cannot read the settings " + path + ": " + reason);
    return bytes;
}

void FSettingsFile::Replace(const QString& path, const QByteArray& bytes)
{
    const QString temporary = path + ".tmp";
    const QByteArray tmpName = QFile::encodeName(temporary);
    const mode_t mode = ModeLike(path);

    // A ".tmp" left by a crash is stale: start from nothing so that neither its
    // permissions nor a link in its place carry over.
    if (::unlink(tmpName.constData()) != 0 && errno != ENOENT)
        Fail("cannot remove", temporary, errno);
    try {
        WriteNew(temporary, bytes, mode, O_EXCL);
    } catch (...) {
        ::unlink(tmpName.constData());
        throw;
    }
    if (::rename(tmpName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(tmpName.constData());
        throw std::runtime_error(
            ("cannot rename " + temporary + " to " + path + ": " + Reason(error)).toStdString());
    }

    // The rename itself is durable only once the folder is flushed; some file
    // systems refuse to flush a folder, and the data is safe either way.
    QString folder = QFileInfo(path).path();
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void FSettingsFile::Copy(const QString& copyPath, const QByteArray& bytes, const QString& original)
{
    WriteNew(copyPath, bytes, ModeLike(original), O_TRUNC);
}

} // namespace FONDA
