/*
 * Builds a chain of folders below an ordinary parent, each level checked and narrowed to its owner
 * before the next is made inside it, and reduces arbitrary text to one plain file name. On Unix
 * the checks look at the type, owner and mode of what is really on disk; elsewhere a level is just
 * created. Failures leave as FFileException with the path of the folder concerned.
 */
#include "fonda/updates/FCartellaPrivata.h"

#include "fonda/updates/FFileException.h"

#include <QDir>
#include <QFile>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace FONDA {

namespace {

[[noreturn]] void Fallisci(const QString& percorso, const QString& perche)
{
    throw FFileException(QStringLiteral("cartella ") + QDir::toNativeSeparators(percorso) + QStringLiteral(": ")
                         + perche);
}

#if defined(Q_OS_UNIX)
// Reads errno, so it has to run before another system call can overwrite the reason.
QString ErroreDiSistema()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

void Privata(const QString& percorso)
{
    const QByteArray nome = QFile::encodeName(percorso);
    // EEXIST is not a failure: a folder left by an earlier run goes through the same checks below
    // as a new one.
    if (::mkdir(nome.constData(), 0700) != 0 && errno != EEXIST)
        Fallisci(percorso, QStringLiteral("non si crea (") + ErroreDiSistema() + u')');
    struct stat info {};
    // lstat: a link planted in place of the folder is refused rather than followed.
    if (::lstat(nome.constData(), &info) != 0)
        Fallisci(percorso, QStringLiteral("non si legge (") + ErroreDiSistema() + u')');
    if (!S_ISDIR(info.st_mode))
        Fallisci(percorso, QStringLiteral("non e' una cartella vera"));
    if (info.st_uid != ::geteuid())
        Fallisci(percorso, QStringLiteral("appartiene a un altro utente"));
    // The mask also covers the setuid, setgid and sticky bits, so 0755 and 02700 are both changed,
    // while an exact 0700 needs no chmod.
    if ((info.st_mode & 07777) != 0700 && ::chmod(nome.constData(), 0700) != 0)
        Fallisci(percorso, QStringLiteral("non si rende privata (") + ErroreDiSistema() + u')');
}
#else
void Privata(const QString& percorso)
{
    // Elsewhere the parent is already the user's own profile folder.
    if (!QDir().mkpath(percorso))
        Fallisci(percorso, QStringLiteral("non si crea"));
}
#endif

} // namespace

QString FCartellaPrivata::Crea(const QString& genitore, const QStringList& livelli)
{
    QString percorso = QDir::cleanPath(QDir(genitore).absolutePath());
    if (!QDir().mkpath(percorso))
        Fallisci(percorso, QStringLiteral("non si crea"));
    for (const QString& livello : livelli) {
        // A separator would make several levels in one step, leaving the middle ones unchecked,
        // and ".." would climb out of genitore.
        if (livello.isEmpty() || livello == QLatin1String(".") || livello == QLatin1String("..")
            || livello.contains(u'/') || livello.contains(u'\\'))
            Fallisci(percorso + u'/' + livello, QStringLiteral("nome non ammesso"));
        percorso += u'/' + livello;
        Privata(percorso);
    }
    return percorso;
}

QString FCartellaPrivata::NomeSicuro(const QString& nome, const QString& riserva)
{
    QString sicuro;
    sicuro.reserve(nome.size());
    for (const QChar c : nome) {
        // Plain ASCII ranges, so accented letters are replaced too: "più 1.exe" becomes
        // "pi__1.exe".
        const bool ammesso = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                             || c == u'.' || c == u'-' || c == u'_' || c == u'+';
        sicuro += ammesso ? c : u'_';
    }
    // Tested after the replacement, on the name that will really be used; riserva is returned as
    // given, without filtering.
    if (sicuro.isEmpty() || sicuro == QLatin1String(".") || sicuro == QLatin1String(".."))
        return riserva;
    return sicuro;
}

} // namespace FONDA
