/*
 * Builds the path of a Unix-domain socket from a checked folder and a sanitised name, compares the
 * user at the other end with an expected uid, and writes whole buffers to a descriptor. The checks
 * answer with a reason as text, so an empty string means passed. Descriptor ownership is kept
 * apart from this, with -1 as the closed state that makes a repeated close harmless.
 */
#include "assistant/pipe/PipeLocale.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Nivara {

PipeAperta::~PipeAperta()
{
    Chiudi();
}

PipeAperta& PipeAperta::operator=(PipeAperta&& altra) noexcept
{
    // Without this test a self-assignment would close the descriptor and then keep -1.
    if (this != &altra) {
        Chiudi();
        fd_ = altra.Rilascia();
    }
    return *this;
}

int PipeAperta::Rilascia()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void PipeAperta::Chiudi()
{
    if (fd_ >= 0)
        ::close(fd_);
    // The number is forgotten at once, because the system may give it to another open and a second
    // close, such as the destructor's, would hit that one.
    fd_ = -1;
}

QString PipeLocale::NomeSicuro(const QString& nome)
{
    QString sicuro;
    sicuro.reserve(nome.size());
    bool inizio = true;
    for (const QChar c : nome) {
        const char16_t u = c.unicode();
        const bool semplice = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                              u == '-' || u == '_' || u == '.';
        // "../a.b" becomes "___a.b": both leading dots and the slash are replaced, while the later
        // dot stays because inizio is false by then.
        if (!semplice || (inizio && u == '.'))
            sicuro += u'_';
        else
            sicuro += c;
        inizio = inizio && u == '.';
    }
    return sicuro;
}

QString PipeLocale::NomeUtente()
{
    const uid_t uid = ::geteuid();
    QString nome;
    // getpwuid_r: the bridge and the window's threads may ask at the same time.
    long dimensione = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no fixed limit, which cannot serve as a buffer size.
    if (dimensione <= 0)
        dimensione = 16384;
    QByteArray spazio(static_cast<qsizetype>(dimensione), '\0');
    struct passwd voce {};
    struct passwd* trovata = nullptr;
    if (::getpwuid_r(uid, &voce, spazio.data(), spazio.size(), &trovata) == 0 && trovata && trovata->pw_name)
        nome = QString::fromLocal8Bit(trovata->pw_name);
    if (nome.isEmpty())
        nome = QString::number(uid);
    return QStringLiteral("NIVARA_MCP_") + nome;
}

QString PipeLocale::VerificaCartella(const QString& cartella, uid_t uid)
{
    const QByteArray percorso = QFile::encodeName(cartella);
    struct stat info {};
    // lstat looks at the link itself; stat would follow it and the symbolic link test below could
    // never match.
    if (::lstat(percorso.constData(), &info) != 0)
        return QStringLiteral("cartella «%1» non disponibile: %2").arg(cartella, Errore(errno));
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("la cartella «%1» e' un collegamento simbolico").arg(cartella);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("«%1» non e' una cartella").arg(cartella);
    if (info.st_uid != uid)
        return QStringLiteral("la cartella «%1» appartiene a un altro utente (uid %2)")
            .arg(cartella)
            .arg(info.st_uid);
    // Any permission bit for group or others refuses the folder: 0700 passes, while 0750 leaves
    // 050 under the mask and is reported as "0750".
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("la cartella «%1» e' aperta ad altri utenti (permessi %2)")
            .arg(cartella, QString::number(info.st_mode & 07777, 8).rightJustified(4, u'0'));
    return {};
}

QString PipeLocale::Cartella(bool crea, QString* errore)
{
    const uid_t uid = ::geteuid();
    // The session's own runtime folder when it is what it should be; otherwise a private one of ours.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A runtime folder that fails the check is passed over silently, without touching *errore, and
    // the temporary one is tried.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && VerificaCartella(runtime, uid).isEmpty())
        return QDir::cleanPath(runtime);

    const QString nostra = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/nivara-") + QString::number(uid);
    struct stat info {};
    if (!crea && ::lstat(QFile::encodeName(nostra).constData(), &info) != 0 && errno == ENOENT)
        return {}; // no window has made it yet: not a fault
    // EEXIST goes on to the check below, since the folder normally remains from an earlier run.
    if (crea && ::mkdir(QFile::encodeName(nostra).constData(), 0700) != 0 && errno != EEXIST) {
        if (errore)
            *errore = QStringLiteral("cartella «%1» non creata: %2").arg(nostra, Errore(errno));
        return {};
    }
    // Made now or found: either way it must be ours alone (someone else may have made it first).
    const QString motivo = VerificaCartella(nostra, uid);
    if (!motivo.isEmpty()) {
        if (errore)
            *errore = motivo;
        return {};
    }
    return nostra;
}

QString PipeLocale::Percorso(const QString& nome, bool crea, QString* errore)
{
    const QString cartella = Cartella(crea, errore);
    if (cartella.isEmpty())
        return {};
    const QString percorso = cartella + u'/' + NomeSicuro(nome);
    // Measured in encoded bytes, not characters, and equality is refused too, because the
    // terminating zero needs a place: with a sun_path of 108 bytes the longest path is 107.
    if (static_cast<std::size_t>(QFile::encodeName(percorso).size()) >= sizeof(sockaddr_un::sun_path)) {
        if (errore)
            *errore = QStringLiteral("il percorso della pipe «%1» e' troppo lungo").arg(percorso);
        return {};
    }
    return percorso;
}

std::optional<uid_t> PipeLocale::UidPari(int fd)
{
#if defined(__linux__)
    struct ucred credenziali {};
    socklen_t lunghezza = sizeof(credenziali);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credenziali, &lunghezza) != 0 ||
        lunghezza != sizeof(credenziali))
        return std::nullopt;
    return credenziali.uid;
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0)
        return std::nullopt;
    return uid;
#endif
}

QString PipeLocale::VerificaPari(int fd, uid_t atteso)
{
    const std::optional<uid_t> uid = UidPari(fd);
    if (!uid)
        return QStringLiteral("utente dell'altro capo sconosciuto: %1").arg(Errore(errno));
    if (*uid != atteso)
        return QStringLiteral("l'altro capo e' di un altro utente (uid %1)").arg(*uid);
    return {};
}

bool PipeLocale::ScriviTutto(int fd, const char* dati, qsizetype n)
{
    // Every call starts with send and changes to write only on ENOTSOCK, when no byte has gone out
    // yet, so the same bytes are tried again.
    bool presa = true;
    while (n > 0) {
        const ssize_t scritti = presa ? ::send(fd, dati, static_cast<std::size_t>(n), MSG_NOSIGNAL)
                                      : ::write(fd, dati, static_cast<std::size_t>(n));
        if (scritti < 0) {
            if (errno == EINTR)
                continue;
            if (presa && errno == ENOTSOCK) {
                presa = false;
                continue;
            }
            // EAGAIN ends here as well, so a non-blocking descriptor could stop halfway through
            // the buffer; McpPonte::Prova clears O_NONBLOCK beforehand.
            return false;
        }
        // A call may take only part: if 40000 of 65536 bytes go, the next round sends the
        // remaining 25536.
        dati += scritti;
        n -= scritti;
    }
    return true;
}

QString PipeLocale::Errore(int numero)
{
    return qt_error_string(numero);
}

} // namespace Nivara
