#pragma once

#include "transport/contract/ITrasporto.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace FONDA {
class FPty;
}

namespace Nivara {

// SSH through the system's OpenSSH client run under a pseudo-terminal: host-key
// questions, passwords and the remote shell all happen in the terminal. Ricevuti runs
// on "FPty lettura", Chiuso on "FPty attesa" (or on the caller's thread when ssh cannot
// start, just before Apri returns false).
class TrasportoSsh : public ITrasporto {
public:
    // host may carry a user name ("utente@host"); opzioni are ssh options separated by blanks.
    TrasportoSsh(const QString& host, int porta, const QString& opzioni, const QString& chiave, int colonne = 80,
                 int righe = 24);
    // Chiudi(), then waits for ssh to be gone (it is killed, so this is quick).
    ~TrasportoSsh() override;
    TrasportoSsh(const TrasportoSsh&) = delete;
    TrasportoSsh& operator=(const TrasportoSsh&) = delete;

    QString Nome() const override; // "SSH " + host, + ":" + port when not 22
    QString Errore() const override;
    bool Interattivo() const override { return true; }

    void SetRicevuti(RicevutiFn ricevuti) override;
    void SetChiuso(ChiusoFn chiuso) override;

    bool Apri() override;
    // Never waits: ssh is killed and released on a background thread.
    void Chiudi() override;
    bool Invia(const char* dati, int numero) override;
    void Ridimensiona(int colonne, int righe) override;

    // The first PATH directory holding a file named "ssh".
    static std::optional<QString> TrovaSsh();

    // The ssh arguments for a connection: [-p port] [-i key -o IdentitiesOnly=yes] options -- host.
    // None, with the reason in errore, when the key is missing or unusable, or when the host or an
    // option would be taken by ssh for something else (an option, a second host, a remote command).
    static std::optional<QStringList> Argomenti(const QString& host, int porta, const QString& opzioni,
                                                const QString& chiave, QString& errore);

private:
    struct Ponte;

    std::shared_ptr<Ponte> ponte_; // what the pseudo-terminal's threads reach, even after this is gone
    QString host_;
    QString opzioni_;
    QString chiave_;
    int porta_;
    mutable std::mutex lock_; // pty_, the size
    std::shared_ptr<FONDA::FPty> pty_;
    int colonne_;
    int righe_;
    QString errore_;
    std::thread rilascio_;
};

} // namespace Nivara
