#include "updates/flow/AmbienteAggiornamenti.h"

#include "fonda/updates/FAggiornamento.h"
#include "fonda/version/FVersioneProgramma.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace Nivara {

AmbienteAggiornamenti AmbienteAggiornamenti::DiQuestaBuild()
{
    AmbienteAggiornamenti ambiente;
    ambiente.VersioneProgramma = VersioneDiQuestaBuild();
    ambiente.ChiavePubblica = FONDA::FAggiornamento::ChiavePubblica();
    ambiente.Piattaforma = FONDA::FAggiornamento::Piattaforma();
    ambiente.NonInstallabile = NonInstallabileDiQuestaBuild();
    ambiente.CartellaProgramma = CartellaDelProgramma();
    ambiente.CartelleDiSistema = CartelleDiSistemaDiQuestaBuild();
    return ambiente;
}

QString AmbienteAggiornamenti::VersioneDiQuestaBuild()
{
    return QString::fromLatin1(FONDA::FVersioneProgramma);
}

std::optional<QString> AmbienteAggiornamenti::NonInstallabileDiQuestaBuild()
{
#if defined(Q_OS_WIN)
    // An empty optional means that this build installs updates by itself; the other branches
    // return the reason shown to the user.
    return std::nullopt;
#elif defined(Q_OS_MACOS)
    return QStringLiteral("su macOS si scarica lo zip nuovo e si sostituisce NIVARA.app");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("su Linux si scarica il pacchetto nuovo dalla pagina Download e lo si installa al posto "
                          "di questo");
#else
    return QStringLiteral("su questo sistema si scarica il pacchetto nuovo dalla pagina Download e lo si installa "
                          "al posto di questo");
#endif
}

QString AmbienteAggiornamenti::CartellaDelProgramma()
{
    // The console mode runs without an application object, which applicationDirPath needs.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
#if defined(Q_OS_LINUX)
    // /proc/self/exe is a link to the running executable. canonicalFilePath resolves it, and gives
    // an empty string when it cannot be resolved, for example without /proc; the folder is then
    // reported as unknown.
    const QString eseguibile = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!eseguibile.isEmpty())
        return QFileInfo(eseguibile).absolutePath();
#endif
    return QString();
}

QStringList AmbienteAggiornamenti::CartelleDiSistemaDiQuestaBuild()
{
#if defined(Q_OS_WIN)
    QStringList cartelle;
    for (const char* nome : {"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"}) {
        // An unset variable reads as an empty string and adds no folder, so the list may hold
        // fewer than three entries.
        const QString cartella = qEnvironmentVariable(nome);
        if (!cartella.isEmpty() && !cartelle.contains(cartella, Qt::CaseInsensitive))
            cartelle.append(QDir::cleanPath(cartella));
    }
    return cartelle;
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("/Applications")};
#else
    return {QStringLiteral("/usr"), QStringLiteral("/opt")};
#endif
}

} // namespace Nivara
