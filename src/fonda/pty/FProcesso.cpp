#include "fonda/pty/FProcesso.h"

#include "fonda/os/FProcessi.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <cstdlib>

namespace FONDA {

std::optional<QString> FProcesso::Trova(const QString& nome, const std::optional<QString>& percorsi)
{
    if (nome.isEmpty())
        return std::nullopt;
    if (nome.contains(QLatin1Char('/'))) {
        if (!Eseguibile(nome))
            return std::nullopt;
        return QFileInfo(nome).absoluteFilePath();
    }
    QString elenco;
    // A list that is given but empty does not fall back to PATH; the search then finds nothing.
    if (percorsi)
        elenco = *percorsi;
    else if (const char* path = std::getenv("PATH"))
        elenco = QString::fromLocal8Bit(path);
    // The split comes before the quotes are removed, so a quoted entry cannot contain a colon.
    // Empty entries are dropped and do not stand for the current directory, as they would in a
    // shell.
    const QStringList cartelle = elenco.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (QString cartella : cartelle) {
        cartella = cartella.trimmed();
        if (cartella.startsWith(QLatin1Char('"')) || cartella.endsWith(QLatin1Char('"'))) {
            while (cartella.startsWith(QLatin1Char('"')))
                cartella.remove(0, 1);
            while (cartella.endsWith(QLatin1Char('"')))
                cartella.chop(1);
        }
        // A NUL would cut the path short in the C library: such an entry names no directory.
        if (cartella.isEmpty() || cartella.contains(QChar(0)))
            continue;
        const QString percorso = cartella + QLatin1Char('/') + nome;
        if (Eseguibile(percorso))
            return QFileInfo(percorso).absoluteFilePath();
    }
    return std::nullopt;
}

std::optional<QString> FProcesso::Candidato(const QString& percorso)
{
    if (Eseguibile(percorso))
        return percorso;
    return std::nullopt;
}

bool FProcesso::Eseguibile(const QString& percorso)
{
    return FProcessi::Eseguibile(percorso);
}

bool FProcesso::ApriConIlSistema(const QString& obiettivo)
{
    if (obiettivo.isEmpty())
        return false;
    const QFileInfo info(obiettivo);
    bool adatto = info.exists() && (info.isFile() || info.isDir());
    // An existing file or folder wins over a reading as an address. Otherwise the scheme must be
    // http or https and a host must be present, so a "mailto:" target is refused.
    if (!adatto) {
        const QUrl indirizzo(obiettivo, QUrl::StrictMode);
        const QString schema = indirizzo.scheme().toLower();
        adatto = indirizzo.isValid() && (schema == QLatin1String("http") || schema == QLatin1String("https"))
                 && !indirizzo.host().isEmpty();
    }
    if (!adatto)
        return false;
#ifdef Q_OS_MACOS
    const QString apritore = QStringLiteral("open");
#else
    const QString apritore = QStringLiteral("xdg-open");
#endif
    // An absolute path cannot be taken for an option of the opener; startDetached leaves
    // no child behind for us to reap.
    return QProcess::startDetached(apritore, {info.exists() ? info.absoluteFilePath() : obiettivo});
}

} // namespace FONDA
