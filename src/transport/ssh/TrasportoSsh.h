#pragma once

#include "transport/ssh/TrasportoFiglio.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Nivara {

// SSH through the system's OpenSSH client run under a pseudo-terminal: host-key
// questions, passwords and the remote shell all happen in the terminal. Ricevuti runs
// on "FPty lettura", Chiuso on "FPty attesa" (or on the caller's thread when ssh cannot
// start, just before Apri returns false).
class TrasportoSsh : public TrasportoFiglio {
public:
    // host may carry a user name ("utente@host"); opzioni are ssh options separated by blanks.
    TrasportoSsh(const QString& host, int porta, const QString& opzioni, const QString& chiave, int colonne = 80,
                 int righe = 24);

    QString Nome() const override; // "SSH " + host, + ":" + port when not 22
    bool Apri() override;

    // The first PATH directory holding a file named "ssh".
    static std::optional<QString> TrovaSsh();

    // The ssh arguments for a connection: [-p port] [-i key -o IdentitiesOnly=yes] options -- host.
    // None, with the reason in errore, when the key is missing or unusable, or when the host or an
    // option would be taken by ssh for something else (an option, a second host, a remote command).
    static std::optional<QStringList> Argomenti(const QString& host, int porta, const QString& opzioni,
                                                const QString& chiave, QString& errore);

private:
    QString host_;
    QString opzioni_;
    QString chiave_;
    int porta_;
};

} // namespace Nivara
