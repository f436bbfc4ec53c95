#include "fonda/os/FBloccoUucp.h"

#include "fonda/os/posix/FPosix.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FONDA {

namespace {

QByteArray NomeDiSistema(const QString& percorso)
{
    return QFile::encodeName(percorso);
}

// The PID a lock file holds: the ASCII form (spaces, digits, newline) or the old binary one of 4 bytes.
std::int64_t PidDi(const QByteArray& testo)
{
    if (testo.size() == 4 && !testo.trimmed().isEmpty() && testo.back() != '\n') {
        std::int32_t binario = 0;
        std::memcpy(&binario, testo.constData(), sizeof binario);
        if (binario > 0)
            return binario;
    }
    bool letto = false;
    const std::int64_t pid = testo.trimmed().toLongLong(&letto);
    return letto && pid > 0 ? pid : 0;
}

std::int64_t Leggi(const QByteArray& file)
{
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    char buffer[64];
    const ssize_t letti = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return letti > 0 ? PidDi(QByteArray(buffer, static_cast<qsizetype>(letti))) : 0;
}

bool Vivo(std::int64_t pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The file made whole under another name and then linked in place, so that nobody ever reads a lock that
// is half written. False when the name is taken (EEXIST) or the folder refuses.
bool Crea(const QByteArray& file, const QByteArray& cartella, int& errore)
{
    const QByteArray provvisorio = cartella + "/LTMP." + QByteArray::number(::getpid());
    ::unlink(provvisorio.constData());
    const int fd = ::open(provvisorio.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        errore = errno;
        return false;
    }
    const QByteArray testo = FBloccoUucp::Testo(::getpid());
    const bool scritto = Posix::ScriviTutto(fd, testo.constData(), testo.size());
    ::fchmod(fd, 0644); // readable by the other programs whatever the umask
    ::close(fd);
    const bool fatto = scritto && ::link(provvisorio.constData(), file.constData()) == 0;
    errore = scritto ? errno : EIO;
    ::unlink(provvisorio.constData());
    return fatto;
}

} // namespace

FBloccoUucp::~FBloccoUucp()
{
    const QByteArray file = NomeDiSistema(percorso_);
    if (Leggi(file) == ::getpid())
        ::unlink(file.constData());
}

QStringList FBloccoUucp::CartelleDiSerie()
{
    return {QStringLiteral("/run/lock"), QStringLiteral("/var/lock")};
}

QString FBloccoUucp::NomeFile(const QString& dispositivo)
{
    const QFileInfo info(dispositivo);
    const QString vero = info.canonicalFilePath();
    return QStringLiteral("LCK..") + QFileInfo(vero.isEmpty() ? dispositivo : vero).fileName();
}

QByteArray FBloccoUucp::Testo(std::int64_t pid)
{
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

FBloccoUucp::Esito FBloccoUucp::Prendi(const QString& dispositivo, const QStringList& cartelle)
{
    for (const QString& cartella : cartelle) {
        const QByteArray nomeCartella = NomeDiSistema(cartella);
        if (::access(nomeCartella.constData(), W_OK | X_OK) != 0)
            continue;
        const QString percorso = cartella + u'/' + NomeFile(dispositivo);
        const QByteArray file = NomeDiSistema(percorso);
        // A stale lock is removed and the link tried again; another program may win that race, and then
        // its lock is read like any other.
        for (int prova = 0; prova < 3; ++prova) {
            int errore = 0;
            if (Crea(file, nomeCartella, errore))
                return {std::unique_ptr<FBloccoUucp>(new FBloccoUucp(percorso)), 0};
            if (errore != EEXIST)
                return {}; // a folder that takes no lock: the device goes without one
            std::int64_t pid = Leggi(file);
            if (pid == 0) {
                // Being written by a program that does not link it in whole: given a moment.
                ::usleep(100000);
                pid = Leggi(file);
            }
            if (Vivo(pid))
                return {nullptr, pid};
            ::unlink(file.constData());
        }
        return {};
    }
    return {};
}

} // namespace FONDA
