/*
 * Checks a downloaded installer against its expected size and SHA-256 and starts it as a process
 * of its own. Avvia opens the file once and hashes it through that handle; a mismatch deletes the
 * file, a match starts it, through QProcess on Windows and through Genera with posix_spawn
 * elsewhere. The steps open, check, make executable, duplicate the descriptor and spawn depend on
 * each other in that order. Failures come back as Italian text for the user, and an empty optional
 * means that the installer was started.
 */
#include "updates/flow/AvvioInstallatore.h"

#include "fonda/updates/FAggiornamento.h"
#include "fonda/updates/FFileException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#if defined(Q_OS_WIN)
#include <QProcess>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;
#endif

namespace Nivara {

namespace {

QString Nativo(const QString& percorso)
{
    return QDir::toNativeSeparators(percorso);
}

// Compares what the held file is with what the package announced; the difference in words, or nothing.
std::optional<QString> Differenza(qint64 byte, const QString& sha256, qint64 byteAttesi, const QString& sha256Atteso)
{
    // The size is compared first, so a truncated file is reported by its byte counts, such as "900
    // byte invece di 1000", rather than by two long hashes.
    if (byte != byteAttesi)
        return QString::number(byte) + QStringLiteral(" byte invece di ") + QString::number(byteAttesi);
    // Only the expected hash is normalised: " AB12 " becomes "ab12". The computed one is compared
    // as it is, so it has to arrive in lowercase.
    const QString atteso = sha256Atteso.trimmed().toLower();
    if (sha256 != atteso)
        return QStringLiteral("SHA-256 ") + sha256 + QStringLiteral(" invece di ") + atteso;
    return std::nullopt;
}

QString Cambiato(const QString& percorso, const QString& differenza)
{
    return QStringLiteral("l'installatore ") + Nativo(percorso)
           + QStringLiteral(" non e' piu' quello verificato (") + differenza + QStringLiteral("): cancellato");
}

#if !defined(Q_OS_WIN)

QString ErroreDiSistema(int codice)
{
    return QString::fromLocal8Bit(std::strerror(codice));
}

// Owns one file descriptor and closes it on every return path of Avvia. It cannot be copied,
// because two owners would close the same number twice, and a negative value from a failed open is
// left alone.
class Descrittore {
public:
    explicit Descrittore(int fd) : fd_(fd) {}
    ~Descrittore()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descrittore(const Descrittore&) = delete;
    Descrittore& operator=(const Descrittore&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// posix_spawn with the file actions and attributes released whatever happens; the error number or 0.
int Genera(const QByteArray& eseguibile, const QByteArray& cartella, const std::vector<char*>& argv)
{
    posix_spawn_file_actions_t azioni;
    posix_spawnattr_t attributi;
    if (int e = posix_spawn_file_actions_init(&azioni); e != 0)
        return e;
    if (int e = posix_spawnattr_init(&attributi); e != 0) {
        // The common clean-up at the end is not reached from here, so the file actions already
        // initialised are released by hand.
        posix_spawn_file_actions_destroy(&azioni);
        return e;
    }
    int errore = 0;
#if defined(__GLIBC__) || defined(Q_OS_MACOS)
    // The child changes folder by itself, so this process keeps its own working folder. Where this
    // extension is not compiled in, the installer inherits the folder of this process.
    errore = posix_spawn_file_actions_addchdir_np(&azioni, cartella.constData());
#else
    (void)cartella;
#endif
    // A group of its own: a Ctrl+C or hang-up meant for this program does not reach the installer, which must
    // outlive it. Signals this process blocks or ignores are not passed on.
    sigset_t vuoto;
    // The empty set becomes the child's signal mask, so it starts with nothing blocked.
    sigemptyset(&vuoto);
    sigset_t predefiniti;
    // An ignored signal stays ignored across exec, while a caught one returns to its default. The
    // signals listed here are therefore reset explicitly.
    sigemptyset(&predefiniti);
    for (int segnale : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&predefiniti, segnale);
    // Each step runs only while errore is 0, so the first error number is kept and nothing is
    // spawned with half-set attributes. These functions return the error instead of setting errno.
    if (errore == 0)
        errore = posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK
                                                          | POSIX_SPAWN_SETSIGDEF);
    // Group 0 means a new group whose number is the child's own process id.
    if (errore == 0)
        errore = posix_spawnattr_setpgroup(&attributi, 0);
    if (errore == 0)
        errore = posix_spawnattr_setsigmask(&attributi, &vuoto);
    if (errore == 0)
        errore = posix_spawnattr_setsigdefault(&attributi, &predefiniti);
    if (errore == 0) {
        // posix_spawn fills in the child's id, but it is not kept: the installer is not waited
        // for.
        pid_t pid = 0;
        errore = posix_spawn(&pid, eseguibile.constData(), &azioni, &attributi, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attributi);
    posix_spawn_file_actions_destroy(&azioni);
    return errore;
}

#endif

} // namespace

std::optional<QString> AvvioInstallatore::Avvia(const QString& percorso, qint64 byteAttesi,
                                                const QString& sha256Atteso, const QStringList& argomenti)
{
    const QString cartella = QFileInfo(percorso).absolutePath();
#if defined(Q_OS_WIN)
    // Held open for reading while it starts: nobody writes it in between.
    QFile file(percorso);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("non riesco ad aprire l'installatore ") + Nativo(percorso) + QStringLiteral(": ")
               + file.errorString();
    QString sha;
    try {
        sha = FONDA::FAggiornamento::Sha256(file);
    } catch (const FONDA::FFileException& e) {
        return e.Messaggio();
    }
    if (const auto differenza = Differenza(file.size(), sha, byteAttesi, sha256Atteso)) {
        // Windows may refuse to delete a file that is still open, so the handle is closed before
        // the removal.
        file.close();
        QFile::remove(percorso);
        return Cambiato(percorso, *differenza);
    }
    if (!QProcess::startDetached(percorso, argomenti, cartella))
        return QStringLiteral("l'installatore ") + Nativo(percorso) + QStringLiteral(" non parte");
    return std::nullopt;
#else
    const QByteArray nome = QFile::encodeName(percorso);
    // O_NOFOLLOW: a link planted under the installer's name is not followed.
    const Descrittore file(::open(nome.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // A symbolic link as the last part of the path also ends here, because O_NOFOLLOW makes the
    // open fail.
    if (file.Fd() < 0)
        return QStringLiteral("non riesco ad aprire l'installatore ") + Nativo(percorso) + QStringLiteral(": ")
               + ErroreDiSistema(errno);
    struct stat info {};
    // Asks the descriptor and not the path, so type and size belong to the same file that is
    // hashed and made executable below.
    if (::fstat(file.Fd(), &info) != 0)
        return QStringLiteral("non riesco a leggere l'installatore ") + Nativo(percorso) + QStringLiteral(": ")
               + ErroreDiSistema(errno);
    // A directory can be opened read-only too, so a successful open does not yet prove a regular
    // file.
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("l'installatore ") + Nativo(percorso) + QStringLiteral(" non e' un file");

    QString sha;
    {
        // The inner scope ends the QFile before the start, and DontCloseHandle leaves the
        // descriptor open, since fchmod and the duplicate below still need it.
        QFile lettore;
        if (!lettore.open(file.Fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            return QStringLiteral("non riesco a leggere l'installatore ") + Nativo(percorso)
                   + QStringLiteral(": ") + lettore.errorString();
        try {
            sha = FONDA::FAggiornamento::Sha256(lettore);
        } catch (const FONDA::FFileException& e) {
            // A read failure returns without deleting: only a proven difference in size or hash
            // removes the file.
            return e.Messaggio();
        }
    }
    if (const auto differenza = Differenza(static_cast<qint64>(info.st_size), sha, byteAttesi, sha256Atteso)) {
        ::unlink(nome.constData());
        return Cambiato(percorso, *differenza);
    }
    // Only this user may run it; a download arrives without the execute bit.
    if (::fchmod(file.Fd(), 0700) != 0)
        return QStringLiteral("l'installatore ") + Nativo(percorso) + QStringLiteral(" non si rende eseguibile: ")
               + ErroreDiSistema(errno);

    // argv will hold raw pointers into these byte arrays. All words are stored before the first
    // pointer is taken, and parole must stay alive and unchanged until Genera returns.
    std::vector<QByteArray> parole;
    // The first argument is the installer's real path, even when the child is started through a
    // /proc name.
    parole.push_back(nome);
    for (const QString& argomento : argomenti)
        parole.push_back(argomento.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& parola : parole)
        argv.push_back(parola.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    QByteArray eseguibile = nome;
    // -1 means that no duplicate exists; the installer is then started by its path.
    int passato = -1;
#if defined(Q_OS_LINUX)
    // The child starts the descriptor that was just hashed, not whatever the name points to by then. The copy
    // stays open across exec (an interpreter of a script reads it by this name).
    passato = ::fcntl(file.Fd(), F_DUPFD, 3);
    // F_DUPFD takes the lowest free number from 3 up, clear of the standard streams, and the copy
    // does not inherit close-on-exec. With number 7 the child starts "/proc/self/fd/7", where
    // "self" is the child, which inherited 7.
    if (passato >= 0) {
        const QByteArray viaDescrittore = "/proc/self/fd/" + QByteArray::number(passato);
        // If /proc is not available the path stays in use, so the start still works.
        if (::access(viaDescrittore.constData(), F_OK) == 0)
            eseguibile = viaDescrittore;
    }
#endif
    const int errore = Genera(eseguibile, QFile::encodeName(cartella), argv);
    // The child has its own copy by now, so this one is closed whether or not the start succeeded.
    if (passato >= 0)
        ::close(passato);
    if (errore != 0)
        return QStringLiteral("l'installatore ") + Nativo(percorso) + QStringLiteral(" non parte: ")
               + ErroreDiSistema(errore);
    return std::nullopt;
#endif
}

} // namespace Nivara
