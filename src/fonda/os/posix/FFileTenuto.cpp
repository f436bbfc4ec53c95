#include "fonda/os/FFileTenuto.h"

#include "fonda/os/posix/FPosix.h"

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace FONDA {

namespace {

// posix_spawn with the file actions and attributes released whatever happens; the error number or 0.
int Genera(const QByteArray& eseguibile, const QByteArray& cartella, const std::vector<char*>& argv)
{
    posix_spawn_file_actions_t azioni;
    posix_spawnattr_t attributi;
    if (int e = posix_spawn_file_actions_init(&azioni); e != 0)
        return e;
    if (int e = posix_spawnattr_init(&attributi); e != 0) {
        posix_spawn_file_actions_destroy(&azioni);
        return e;
    }
    int errore = 0;
#if defined(__GLIBC__) || defined(__APPLE__)
    errore = posix_spawn_file_actions_addchdir_np(&azioni, cartella.constData());
#else
    (void)cartella;
#endif
    // A group of its own: a Ctrl+C or hang-up meant for this program does not reach the installer, which must
    // outlive it.
    if (errore == 0)
        errore = Posix::GruppoProprio(attributi);
    if (errore == 0) {
        pid_t pid = 0;
        errore = posix_spawn(&pid, eseguibile.constData(), &azioni, &attributi, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attributi);
    posix_spawn_file_actions_destroy(&azioni);
    return errore;
}

} // namespace

FFileTenuto::FFileTenuto(const QString& percorso) : nome_(QFile::encodeName(percorso))
{
    fd_ = ::open(nome_.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0)
        errore_ = errno;
}

FFileTenuto::~FFileTenuto()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int FFileTenuto::Informazioni(qint64* byte, bool* regolare) const
{
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return errno;
    if (byte)
        *byte = static_cast<qint64>(info.st_size);
    if (regolare)
        *regolare = S_ISREG(info.st_mode);
    return 0;
}

bool FFileTenuto::Leggi(QFile& lettore) const
{
    return lettore.open(fd_, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
}

int FFileTenuto::RendiEseguibile() const
{
    return ::fchmod(fd_, 0700) == 0 ? 0 : errno;
}

int FFileTenuto::Avvia(const QStringList& argomenti, const QString& cartella) const
{
    std::vector<QByteArray> parole;
    parole.push_back(nome_);
    for (const QString& argomento : argomenti)
        parole.push_back(argomento.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& parola : parole)
        argv.push_back(parola.data());
    argv.push_back(nullptr);

    QByteArray eseguibile = nome_;
    int passato = -1;
#if defined(__linux__)
    // The child starts the descriptor that was just hashed, not whatever the name points to by then. The copy
    // stays open across exec (an interpreter of a script reads it by this name).
    passato = ::fcntl(fd_, F_DUPFD, 3);
    if (passato >= 0) {
        const QByteArray viaDescrittore = "/proc/self/fd/" + QByteArray::number(passato);
        if (::access(viaDescrittore.constData(), F_OK) == 0)
            eseguibile = viaDescrittore;
    }
#endif
    const int errore = Genera(eseguibile, QFile::encodeName(cartella), argv);
    if (passato >= 0)
        ::close(passato);
    return errore;
}

void FFileTenuto::Cancella(const QString& percorso)
{
    ::unlink(QFile::encodeName(percorso).constData());
}

} // namespace FONDA
