#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Nivara {

// What the update flow takes from the build and the running program. DiQuestaBuild gives the real values;
// tests replace single fields (their own signing key, another version, an installable build).
struct AmbienteAggiornamenti {
    QString VersioneProgramma; // "major.minor.patch", or empty when the build carries none
    QString ChiavePubblica;    // Base64 SubjectPublicKeyInfo that must have signed the list
    QString Piattaforma;       // the platform word of the packages, such as "linux-x64"
    // Why this build does not install updates by itself, or nothing when it does.
    std::optional<QString> NonInstallabile;
    QString CartellaProgramma;       // the folder of the running executable, empty if unknown
    QStringList CartelleDiSistema;   // where programs installed for all users live

    static AmbienteAggiornamenti DiQuestaBuild();

    static QString VersioneDiQuestaBuild();
    static std::optional<QString> NonInstallabileDiQuestaBuild();
    static QString CartellaDelProgramma();
    static QStringList CartelleDiSistemaDiQuestaBuild();
};

} // namespace Nivara
