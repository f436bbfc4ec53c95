#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Nivara {

// Starts a downloaded installer, and only the very file that was verified: it is opened, checked for its size
// and hashed again while held open, and on Linux started through that same descriptor, so a file swapped after
// the check is never run. Started directly, never through a shell, in the installer's own folder, in a process
// group of its own so that it outlives this program.
class AvvioInstallatore {
public:
    AvvioInstallatore() = delete;

    // Nothing on success, else why it did not start. A file that does not match (size or SHA-256) is deleted.
    static std::optional<QString> Avvia(const QString& percorso, qint64 byteAttesi, const QString& sha256Atteso,
                                        const QStringList& argomenti);
};

} // namespace Nivara
