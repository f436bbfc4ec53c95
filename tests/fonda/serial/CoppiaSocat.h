#pragma once

// Two linked pseudo-terminals made by socat stand in for a serial device: the code under
// test opens A as the device, the test drives B. Killing socat is the unplugged adapter.

#include "fonda/pty/RisorseTest.h"
#include "support/TestFolder.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace Nivara::Test {

class CoppiaSocat {
public:
    CoppiaSocat() : base_(Descrittori())
    {
        a_ = cartella_.File(QStringLiteral("ttyA"));
        b_ = cartella_.File(QStringLiteral("ttyB"));
        if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
            return;
        if (!socat_.Avvia(QStringLiteral("socat"),
                          {QStringLiteral("pty,raw,echo=0,link=") + a_, QStringLiteral("pty,raw,echo=0,link=") + b_}))
            return;
        if (!Entro(10000, [&] { return QFileInfo::exists(a_) && QFileInfo::exists(b_); }))
            return;
        fdB_ = ::open(QFile::encodeName(b_).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fdB_ < 0)
            return;
        termios impostazioni{};
        ::tcgetattr(fdB_, &impostazioni);
        ::cfmakeraw(&impostazioni);
        ::tcsetattr(fdB_, TCSANOW, &impostazioni);
    }

    ~CoppiaSocat()
    {
        if (fdB_ >= 0)
            ::close(fdB_);
        Stacca();
    }

    // Empty when the pair is ready; otherwise why not (for GTEST_SKIP).
    QString Problema() const
    {
        if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
            return QStringLiteral("socat is not installed");
        return fdB_ < 0 ? QStringLiteral("socat did not make its pseudo-terminals") : QString();
    }

    const QString& A() const { return a_; }
    // The descriptors the process should hold with nothing else open: those before the pair, and B.
    int DescrittoriPropri() const { return base_ + (fdB_ >= 0 ? 1 : 0); }
    const QString& B() const { return b_; }

    // All of the bytes into B (towards the device side).
    bool Scrivi(const QByteArray& dati)
    {
        qsizetype fatti = 0;
        while (fatti < dati.size()) {
            const ssize_t n = ::write(fdB_, dati.constData() + fatti, static_cast<size_t>(dati.size() - fatti));
            if (n > 0) {
                fatti += n;
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd attesa{fdB_, POLLOUT, 0};
                if (::poll(&attesa, 1, 10000) <= 0)
                    return false;
            } else {
                return false;
            }
        }
        return true;
    }

    // Reads from B until quanti bytes have come or nothing more comes for the time given.
    QByteArray Leggi(qsizetype quanti, int millisecondi = 10000)
    {
        QByteArray letti;
        char buffer[4096];
        while (letti.size() < quanti) {
            pollfd attesa{fdB_, POLLIN, 0};
            if (::poll(&attesa, 1, millisecondi) <= 0)
                break;
            const ssize_t n = ::read(fdB_, buffer, sizeof buffer);
            if (n > 0)
                letti.append(buffer, n);
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break;
        }
        return letti;
    }

    // The adapter is pulled out.
    void Stacca() { socat_.Ferma(); }

private:
    int base_;
    TestFolder cartella_;
    QString a_;
    QString b_;
    Processo socat_;
    int fdB_ = -1;
};

} // namespace Nivara::Test
