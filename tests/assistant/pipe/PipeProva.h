#pragma once

// What the pipe tests share: the Qt application, a private pipe folder and name per test, the bridge as a
// child process, a bare socket client and waiting for log lines.

#include "assistant/pipe/ServerPipeMcp.h"
#include "fonda/mcp/FServerMcp.h"
#include "fui/log/FLog.h"
#include "support/TestFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

inline void PrintTo(const QString& testo, std::ostream* os)
{
    *os << '"' << testo.toStdString() << '"';
}
inline void PrintTo(const QByteArray& testo, std::ostream* os)
{
    *os << '"' << testo.toStdString() << '"';
}

namespace Nivara::Test {

constexpr int AttesaMassima = 20000; // a guard against a hang, never a speed requirement

inline QCoreApplication& App()
{
    static int argc = 1;
    static char nome[] = "nivara-pipe-test";
    static char* argv[] = {nome, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Waits until the condition holds (or the guard time passed); the result is the condition's last value.
inline bool Attendi(const std::function<bool()>& condizione)
{
    const QDeadlineTimer scadenza(AttesaMassima);
    while (!condizione()) {
        if (scadenza.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

// The log entries from number `da` on (the fixture keeps the number at the start of each case).
inline std::vector<FUI::FLogEntryPtr> LogDa(std::int64_t da)
{
    std::vector<FUI::FLogEntryPtr> voci;
    for (const FUI::FLogEntryPtr& voce : FUI::FLog::Recent())
        if (voce->Number >= da)
            voci.push_back(voce);
    return voci;
}

// Each case: its own pipe folder (XDG_RUNTIME_DIR) and pipe name, and an empty recent log.
class PipeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        ::signal(SIGPIPE, SIG_IGN);
        runtimePrima_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", cartella.Path().toUtf8());
        static std::atomic<int> numero{0};
        nome = QStringLiteral("prova-%1-%2").arg(::getpid()).arg(++numero);
        qputenv("NIVARA_PIPE", nome.toUtf8());
        qunsetenv("NIVARA_PROVA_SPENTO");
        filePid = cartella.File(QStringLiteral("finestre.pid"));
        qputenv("NIVARA_PROVA_PID", filePid.toUtf8());
        FUI::FLog::MaxRecent = 100000;
        const std::vector<FUI::FLogEntryPtr> finora = FUI::FLog::Recent();
        inizioLog_ = finora.empty() ? 0 : finora.back()->Number + 1;
    }
    void TearDown() override
    {
        // Windows a bridge started on its own.
        for (const QByteArray& riga : ReadAll(filePid).split('\n'))
            if (const int pid = riga.toInt(); pid > 0)
                ::kill(pid, SIGKILL);
        qunsetenv("NIVARA_PIPE");
        qunsetenv("NIVARA_PROVA_PID");
        qputenv("XDG_RUNTIME_DIR", runtimePrima_);
    }

    QString Percorso() const { return cartella.Path() + u'/' + nome; }

    // Entries of this case with exactly that text / at that level holding the piece.
    int Log(const QString& testo) const
    {
        int quante = 0;
        for (const FUI::FLogEntryPtr& voce : LogDa(inizioLog_))
            quante += voce->Text == testo ? 1 : 0;
        return quante;
    }
    bool LogCon(FUI::FLogLevel livello, const QString& pezzo) const
    {
        for (const FUI::FLogEntryPtr& voce : LogDa(inizioLog_))
            if (voce->Level == livello && voce->Text.contains(pezzo))
                return true;
        return false;
    }
    // Waits for the entry to appear n times.
    bool AttendiLog(const QString& testo, int volte = 1) const
    {
        return Attendi([&] { return Log(testo) >= volte; });
    }

    TestFolder cartella;
    QString nome;
    QString filePid;

private:
    QByteArray runtimePrima_;
    std::int64_t inizioLog_ = 0;
};

// The bridge as a child process (the program stand-in run with --mcp), driven through its standard streams.
class Ponte {
public:
    explicit Ponte(const QStringList& ambiente = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& voce : ambiente)
            env.insert(voce.section(u'=', 0, 0), voce.section(u'=', 1));
        processo_.setProcessEnvironment(env);
        processo_.start(QStringLiteral(NIVARA_PROVA_PONTE), {QStringLiteral("--mcp")});
        EXPECT_TRUE(processo_.waitForStarted(AttesaMassima)) << processo_.errorString().toStdString();
    }
    ~Ponte()
    {
        if (processo_.state() != QProcess::NotRunning) {
            processo_.kill();
            processo_.waitForFinished(AttesaMassima);
        }
    }

    void Scrivi(const QByteArray& byte)
    {
        processo_.write(byte);
        processo_.waitForBytesWritten(AttesaMassima);
    }
    // The next line of its standard output without the LF; empty when none came (the test has failed).
    QByteArray Riga()
    {
        const QDeadlineTimer scadenza(AttesaMassima);
        while (!processo_.canReadLine()) {
            if (processo_.state() == QProcess::NotRunning || scadenza.hasExpired()) {
                ADD_FAILURE() << "no line from the bridge; stderr: " << Errori().toStdString();
                return {};
            }
            processo_.waitForReadyRead(100);
        }
        QByteArray riga = processo_.readLine();
        EXPECT_TRUE(riga.endsWith('\n'));
        riga.chop(1);
        return riga;
    }
    void ChiudiIngresso() { processo_.closeWriteChannel(); }
    // The exit status; -1 when it did not end.
    int Fine()
    {
        if (!processo_.waitForFinished(AttesaMassima))
            return -1;
        errori_ += processo_.readAllStandardError();
        resto_ += processo_.readAllStandardOutput();
        return processo_.exitStatus() == QProcess::NormalExit ? processo_.exitCode() : -1;
    }
    QByteArray Errori()
    {
        errori_ += processo_.readAllStandardError();
        return errori_;
    }
    QByteArray Resto() const { return resto_; }
    QProcess& Processo() { return processo_; }

private:
    QProcess processo_;
    QByteArray errori_;
    QByteArray resto_;
};

// A bare client of the pipe: what the bridge does, without the bridge.
class ClienteGrezzo {
public:
    explicit ClienteGrezzo(const QString& percorso)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un indirizzo{};
        indirizzo.sun_family = AF_UNIX;
        const QByteArray nome = QFile::encodeName(percorso);
        std::memcpy(indirizzo.sun_path, nome.constData(), static_cast<std::size_t>(nome.size()) + 1);
        collegato_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&indirizzo), sizeof(indirizzo)) == 0;
    }
    ~ClienteGrezzo() { ::close(fd_); }

    bool Collegato() const { return collegato_; }
    bool Scrivi(const QByteArray& byte)
    {
        qsizetype fatto = 0;
        while (fatto < byte.size()) {
            const ssize_t n = ::send(fd_, byte.constData() + fatto, static_cast<std::size_t>(byte.size() - fatto),
                                     MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            fatto += n;
        }
        return true;
    }
    void FineScrittura() { ::shutdown(fd_, SHUT_WR); }
    // The next line without its LF; none at the end of the stream.
    std::optional<QByteArray> Riga()
    {
        for (;;) {
            if (const qsizetype fine = letto_.indexOf('\n'); fine >= 0) {
                QByteArray riga = letto_.left(fine);
                letto_.remove(0, fine + 1);
                return riga;
            }
            char spazio[65536];
            const ssize_t n = ::recv(fd_, spazio, sizeof(spazio), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return std::nullopt;
            letto_.append(spazio, n);
        }
    }

private:
    int fd_ = -1;
    bool collegato_ = false;
    QByteArray letto_;
};

inline QByteArray Ping(int id)
{
    return QByteArrayLiteral("{\"jsonrpc\":\"2.0\",\"id\":") + QByteArray::number(id) +
           QByteArrayLiteral(",\"method\":\"ping\"}");
}
inline QByteArray Pong(int id)
{
    return QByteArrayLiteral("{\"jsonrpc\":\"2.0\",\"id\":") + QByteArray::number(id) +
           QByteArrayLiteral(",\"result\":{}}");
}
inline QByteArray Chiamata(int id, const QString& tool, const QByteArray& argomenti = "{}")
{
    return QByteArrayLiteral("{\"jsonrpc\":\"2.0\",\"id\":") + QByteArray::number(id) +
           QByteArrayLiteral(",\"method\":\"tools/call\",\"params\":{\"name\":\"") + tool.toUtf8() +
           QByteArrayLiteral("\",\"arguments\":") + argomenti + QByteArrayLiteral("}}");
}

} // namespace Nivara::Test
