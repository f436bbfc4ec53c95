#pragma once

// What the process holds right now (descriptors, threads, children) and small waits
// on a condition, for the tests of the pseudo-terminal, serial and SSH code.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include <QFileInfo>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Nivara::Test {

inline int Descrittori()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

inline int Thread()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

inline QStringList NomiThread()
{
    QStringList nomi;
    const QStringList voci = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& voce : voci) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(voce));
        if (comm.open(QIODevice::ReadOnly))
            nomi.append(QString::fromUtf8(comm.readAll()).trimmed());
    }
    return nomi;
}

// The fields after "(name)" of /proc/pid/stat: state, ppid, ...; empty when the process is gone.
inline QList<QByteArray> CampiStat(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray testo = file.readAll();
    const int chiusa = testo.lastIndexOf(')');
    return chiusa < 0 ? QList<QByteArray>{} : testo.mid(chiusa + 2).split(' ');
}

// Running (not gone, not a zombie left for someone else to reap).
inline bool Vivo(pid_t pid)
{
    const QList<QByteArray> campi = CampiStat(pid);
    return !campi.isEmpty() && campi[0] != "Z" && campi[0] != "X";
}

// Our own children, zombies included, but for those named.
inline std::vector<pid_t> Figli(std::initializer_list<pid_t> esclusi = {})
{
    std::vector<pid_t> figli;
    const QStringList voci = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& voce : voci) {
        bool numero = false;
        const pid_t pid = voce.toInt(&numero);
        if (!numero)
            continue;
        const QList<QByteArray> campi = CampiStat(pid);
        if (campi.size() > 1 && campi[1].toInt() == ::getpid() && std::find(esclusi.begin(), esclusi.end(), pid) == esclusi.end())
            figli.push_back(pid);
    }
    return figli;
}

// Polls the condition until it holds or the time is over.
inline bool Entro(int millisecondi, const std::function<bool()>& condizione)
{
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(millisecondi);
    while (!condizione()) {
        if (std::chrono::steady_clock::now() >= limite)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A joined thread may still be listed for a moment after pthread_join returns, so thread
// counts are awaited rather than compared at once.
inline bool ThreadSonoTornati(int quanti, int millisecondi = 10000)
{
    return Entro(millisecondi, [&] { return Thread() <= quanti; });
}

// A helper program started by a test (a peer, a key generator). It is killed with the
// test process, so a failing test leaves no peer behind.
class Processo {
public:
    Processo() = default;
    ~Processo() { Ferma(); }
    Processo(const Processo&) = delete;
    Processo& operator=(const Processo&) = delete;

    // Output and errors go to the file uscita.
    bool Avvia(const QString& programma, const QStringList& argomenti, const QString& uscita = QStringLiteral("/dev/null"))
    {
        std::vector<QByteArray> testi;
        if (QFileInfo(QStringLiteral("/usr/bin/setpriv")).isFile())
            testi = {"/usr/bin/setpriv", "--pdeathsig", "KILL", "--"};
        testi.push_back(programma.toLocal8Bit());
        for (const QString& argomento : argomenti)
            testi.push_back(argomento.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& testo : testi)
            argv.push_back(testo.data());
        argv.push_back(nullptr);
        const QByteArray file = uscita.toLocal8Bit();
        posix_spawn_file_actions_t azioni;
        posix_spawn_file_actions_init(&azioni);
        posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&azioni, 1, file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&azioni, 1, 2);
        const int esito = posix_spawnp(&pid_, argv[0], &azioni, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&azioni);
        if (esito != 0)
            pid_ = -1;
        return esito == 0;
    }

    pid_t Pid() const { return pid_; }
    bool InCorso() const { return pid_ > 0; }

    // The exit code (128 + signal when a signal ended it), -1 when it was not running.
    int Attendi()
    {
        if (pid_ <= 0)
            return -1;
        int stato = 0;
        while (::waitpid(pid_, &stato, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(stato) ? WEXITSTATUS(stato) : 128 + WTERMSIG(stato);
    }

    void Ferma(int segnale = SIGKILL)
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, segnale);
        Attendi();
    }

private:
    pid_t pid_ = -1;
};

// What callbacks deliver from other threads: bytes and named events, with waits on them.
class Raccolta {
public:
    void Dati(const char* dati, int numero)
    {
        {
            std::lock_guard guardia(lock_);
            dati_.append(dati, numero);
            eventi_.append(QStringLiteral("dati"));
        }
        cambio_.notify_all();
    }

    void Evento(const QString& evento)
    {
        {
            std::lock_guard guardia(lock_);
            eventi_.append(evento);
        }
        cambio_.notify_all();
    }

    QByteArray Ricevuti() const
    {
        std::lock_guard guardia(lock_);
        return dati_;
    }

    QStringList Eventi() const
    {
        std::lock_guard guardia(lock_);
        return eventi_;
    }

    // Events other than received data.
    QStringList Fatti() const
    {
        std::lock_guard guardia(lock_);
        QStringList fatti;
        for (const QString& evento : eventi_) {
            if (evento != QLatin1String("dati"))
                fatti.append(evento);
        }
        return fatti;
    }

    bool AttendiDati(const QByteArray& testo, int millisecondi) const
    {
        std::unique_lock guardia(lock_);
        return cambio_.wait_for(guardia, std::chrono::milliseconds(millisecondi),
                                [&] { return dati_.contains(testo); });
    }

    bool AttendiEventi(int quanti, int millisecondi) const
    {
        std::unique_lock guardia(lock_);
        return cambio_.wait_for(guardia, std::chrono::milliseconds(millisecondi), [&] {
            int contati = 0;
            for (const QString& evento : eventi_)
                contati += evento != QLatin1String("dati") ? 1 : 0;
            return contati >= quanti;
        });
    }

private:
    mutable std::mutex lock_;
    mutable std::condition_variable cambio_;
    QByteArray dati_;
    QStringList eventi_;
};

} // namespace Nivara::Test
