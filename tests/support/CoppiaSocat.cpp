#include "support/CoppiaSocat.h"

#include "support/RisorseTest.h"
#include "support/TestFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace Nivara::Test {

struct CoppiaSocat::Stato {
    int base = Descrittori();
    TestFolder cartella;
    QString a = cartella.File(QStringLiteral("ttyA"));
    QString b = cartella.File(QStringLiteral("ttyB"));
    Processo socat;
    int fdB = -1;
};

CoppiaSocat::CoppiaSocat() : s_(std::make_unique<Stato>())
{
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        return;
    if (!s_->socat.Avvia(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + s_->a,
                                                   QStringLiteral("pty,raw,echo=0,link=") + s_->b}))
        return;
    if (!Entro(10000, [&] { return QFileInfo::exists(s_->a) && QFileInfo::exists(s_->b); }))
        return;
    s_->fdB = ::open(QFile::encodeName(s_->b).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s_->fdB < 0)
        return;
    termios impostazioni{};
    ::tcgetattr(s_->fdB, &impostazioni);
    ::cfmakeraw(&impostazioni);
    ::tcsetattr(s_->fdB, TCSANOW, &impostazioni);
}

CoppiaSocat::~CoppiaSocat()
{
    if (s_->fdB >= 0)
        ::close(s_->fdB);
    Stacca();
}

QString CoppiaSocat::Problema() const
{
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        return QStringLiteral("socat is not installed");
    return s_->fdB < 0 ? QStringLiteral("socat did not make its pseudo-terminals") : QString();
}

const QString& CoppiaSocat::A() const
{
    return s_->a;
}

const QString& CoppiaSocat::B() const
{
    return s_->b;
}

int CoppiaSocat::DescrittoriPropri() const
{
    return s_->base + (s_->fdB >= 0 ? 1 : 0);
}

bool CoppiaSocat::Scrivi(const QByteArray& dati)
{
    qsizetype fatti = 0;
    while (fatti < dati.size()) {
        const ssize_t n = ::write(s_->fdB, dati.constData() + fatti, static_cast<size_t>(dati.size() - fatti));
        if (n > 0) {
            fatti += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd attesa{s_->fdB, POLLOUT, 0};
            if (::poll(&attesa, 1, 10000) <= 0)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

QByteArray CoppiaSocat::Leggi(qsizetype quanti, int millisecondi)
{
    QByteArray letti;
    char buffer[4096];
    while (letti.size() < quanti) {
        pollfd attesa{s_->fdB, POLLIN, 0};
        if (::poll(&attesa, 1, millisecondi) <= 0)
            break;
        const ssize_t n = ::read(s_->fdB, buffer, sizeof buffer);
        if (n > 0)
            letti.append(buffer, n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return letti;
}

void CoppiaSocat::Stacca()
{
    s_->socat.Ferma();
    // The node goes with the adapter; a link left behind would lead to whatever pseudo-terminal next
    // takes the number, another test's among them.
    QFile::remove(s_->a);
    QFile::remove(s_->b);
}

} // namespace Nivara::Test
