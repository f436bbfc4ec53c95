#pragma once

// A throw-away OpenSSH server on a loopback port, with its own host key and user keys,
// and the client options that keep the user's own ssh files out of the tests.

#include "support/Loopback.h"
#include "support/RisorseTest.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Nivara::Test {

class ServerSsh {
public:
    ServerSsh()
    {
        if (!QFileInfo(QStringLiteral("/usr/sbin/sshd")).isFile()) {
            problema_ = QStringLiteral("openssh-server is not installed (/usr/sbin/sshd)");
            return;
        }
        if (!QFileInfo(QStringLiteral("/run/sshd")).isDir()) {
            if (::geteuid() != 0 || ::mkdir("/run/sshd", 0755) != 0) {
                problema_ = QStringLiteral("sshd needs /run/sshd, which only root can create");
                return;
            }
        }
        for (const char* nome : {"host_ed25519", "utente", "estranea"}) {
            if (!Chiave(cartella_.File(QString::fromLatin1(nome))))
                return;
        }
        QFile::copy(cartella_.File(QStringLiteral("utente.pub")), cartella_.File(QStringLiteral("authorized_keys")));
        const QByteArray dir = cartella_.Path().toUtf8();
        WriteAll(cartella_.File(QStringLiteral("sshd_config")),
                 "HostKey " + dir + "/host_ed25519\n"
                 "PidFile " + dir + "/sshd.pid\n"
                 "AuthorizedKeysFile " + dir + "/authorized_keys\n"
                 "StrictModes no\n"
                 "PasswordAuthentication no\n"
                 "KbdInteractiveAuthentication no\n"
                 "PrintMotd no\n"
                 "PrintLastLog no\n");
        porta_ = PortaChiusa();
        const bool avviato = sshd_.Avvia(
            QStringLiteral("/usr/sbin/sshd"),
            {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), cartella_.File(QStringLiteral("sshd_config")),
             QStringLiteral("-p"), QString::number(porta_), QStringLiteral("-o"), QStringLiteral("ListenAddress=127.0.0.1")},
            cartella_.File(QStringLiteral("sshd.log")));
        if (!avviato || !Entro(10000, [&] { return Risponde() || !Vivo(sshd_.Pid()); }) || !Vivo(sshd_.Pid())) {
            sshd_.Ferma();
            problema_ = QStringLiteral("sshd did not start: ")
                        + QString::fromLocal8Bit(ReadAll(cartella_.File(QStringLiteral("sshd.log"))));
        }
    }

    ~ServerSsh() { sshd_.Ferma(SIGTERM); }

    // Empty when the server runs; otherwise why not (for GTEST_SKIP).
    const QString& Problema() const { return problema_; }
    int Porta() const { return porta_; }
    pid_t Pid() const { return sshd_.Pid(); }
    QString Cartella() const { return cartella_.Path(); }
    QString ChiaveUtente() const { return cartella_.File(QStringLiteral("utente")); }
    QString ChiaveEstranea() const { return cartella_.File(QStringLiteral("estranea")); }
    QString KnownHosts() const { return cartella_.File(QStringLiteral("known_hosts")); }

    // user@127.0.0.1 for the user running the tests.
    static QString Destinazione()
    {
        // getpwuid gives null for a uid without an account entry, as can happen in containers.
        const passwd* utente = ::getpwuid(::geteuid());
        return QString::fromLocal8Bit(utente ? utente->pw_name : "root") + QStringLiteral("@127.0.0.1");
    }

    // Client options: no user or system configuration, known hosts in the test folder, keys only.
    QString Opzioni(const QString& altre = {}) const
    {
        // ssh keeps the first value it gets for an option, so altre, coming last, can add options
        // but not override these. StrictHostKeyChecking is left unset, so a first contact asks
        // unless altre says otherwise.
        return QStringLiteral("-F /dev/null -o UserKnownHostsFile=") + KnownHosts()
               + QStringLiteral(" -o GlobalKnownHostsFile=/dev/null -o IdentityAgent=none"
                                " -o PasswordAuthentication=no -o KbdInteractiveAuthentication=no ")
               + altre;
    }

private:
    bool Chiave(const QString& file)
    {
        Processo keygen;
        const QString uscita = file + QStringLiteral(".log");
        if (!keygen.Avvia(QStringLiteral("ssh-keygen"),
                          {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                           QString(), QStringLiteral("-f"), file},
                          uscita)
            || keygen.Attendi() != 0) {
            problema_ = QStringLiteral("ssh-keygen failed: ") + QString::fromLocal8Bit(ReadAll(uscita));
            return false;
        }
        return true;
    }

    bool Risponde() const
    {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in indirizzo{};
        indirizzo.sin_family = AF_INET;
        indirizzo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        indirizzo.sin_port = htons(static_cast<uint16_t>(porta_));
        const bool collegato = ::connect(s, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo) == 0;
        ::close(s);
        return collegato;
    }

    // Declared before sshd_, so it is destroyed after it: the configuration, keys and log live
    // here.
    TestFolder cartella_;
    Processo sshd_;
    QString problema_;
    int porta_ = 0;
};

} // namespace Nivara::Test
