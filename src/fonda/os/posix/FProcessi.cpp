#include "fonda/os/FProcessi.h"

#include "fonda/os/posix/FPosix.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <time.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace FONDA {

namespace {

// Every process below radice (children of children, also those reparented away
// from a dead parent) and every process of radice's session.
std::vector<pid_t> Discendenti(pid_t radice)
{
    struct Processo {
        pid_t pid;
        pid_t genitore;
        pid_t sessione;
    };
    std::vector<Processo> tutti;
    if (DIR* cartella = ::opendir("/proc")) {
        while (dirent* voce = ::readdir(cartella)) {
            char* fine = nullptr;
            const long pid = std::strtol(voce->d_name, &fine, 10);
            if (pid <= 0 || *fine != '\0')
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray testo = stat.readAll();
            // "pid (name) state ppid pgrp session ...": the name may hold anything, so count from the last ')'.
            const int chiusa = testo.lastIndexOf(')');
            if (chiusa < 0)
                continue;
            const QList<QByteArray> campi = testo.mid(chiusa + 2).split(' ');
            if (campi.size() < 4)
                continue;
            tutti.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(campi[1].toInt()),
                             static_cast<pid_t>(campi[3].toInt())});
        }
        ::closedir(cartella);
    }
    std::vector<pid_t> trovati;
    for (const Processo& p : tutti) {
        if (p.sessione == radice && p.pid != radice)
            trovati.push_back(p.pid);
    }
    std::vector<pid_t> daVedere{radice};
    while (!daVedere.empty()) {
        const pid_t genitore = daVedere.back();
        daVedere.pop_back();
        for (const Processo& p : tutti) {
            if (p.genitore != genitore || p.pid == radice)
                continue;
            bool giaVisto = false;
            for (pid_t t : trovati)
                giaVisto = giaVisto || t == p.pid;
            if (!giaVisto)
                trovati.push_back(p.pid);
            daVedere.push_back(p.pid);
        }
    }
    return trovati;
}

} // namespace

std::vector<QByteArray> FProcessi::Ambiente()
{
    std::vector<QByteArray> voci;
    for (char** voce = environ; voce && *voce; ++voce)
        voci.emplace_back(*voce);
    return voci;
}

bool FProcessi::Eseguibile(const QString& percorso)
{
    if (percorso.isEmpty() || percorso.contains(QChar(0)))
        return false;
    struct stat info {};
    if (::stat(QFile::encodeName(percorso).constData(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

int FProcessi::Attendi(std::int64_t pid)
{
    int esito = 0;
    pid_t risposta;
    do {
        risposta = ::waitpid(static_cast<pid_t>(pid), &esito, 0);
    } while (risposta < 0 && errno == EINTR);
    if (risposta != static_cast<pid_t>(pid))
        return -1;
    if (WIFEXITED(esito))
        return WEXITSTATUS(esito);
    if (WIFSIGNALED(esito))
        return 128 + WTERMSIG(esito);
    return -1;
}

void FProcessi::UccidiAlbero(std::int64_t pid)
{
    const pid_t radice = static_cast<pid_t>(pid);
    const std::vector<pid_t> discendenti = Discendenti(radice);
    ::kill(radice, SIGKILL);
    ::kill(-radice, SIGKILL);
    for (pid_t figlio : discendenti)
        ::kill(figlio, SIGKILL);
}

bool FProcessi::Vivo(std::int64_t pid)
{
    if (pid <= 0)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
#if defined(__linux__)
    // A process that has ended but was not reaped yet is not alive.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray testo = stat.readAll();
        const qsizetype fine = testo.lastIndexOf(')');
        if (fine >= 0 && fine + 2 < testo.size() && (testo[fine + 2] == 'Z' || testo[fine + 2] == 'X'))
            return false;
    }
#endif
    return true;
}

// --- FFiglio ---

namespace {

void Chiudi(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

FFiglio::~FFiglio()
{
    if (pid_ > 0 && esito_ < 0) {
        Uccidi();
        Attendi();
    }
    Chiudi(ingresso_);
    Chiudi(uscita_);
    Chiudi(errori_);
}

int FFiglio::Avvia(const QString& percorso, const QStringList& argomenti, const QString& cartella)
{
    if (pid_ > 0)
        return EBUSY;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // Pipes rather than a pseudo-terminal: a terminal drops what a program wrote and nobody read yet when
    // it ends, and a protocol's last answer would be lost with it.
    const bool aperti =
        ::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0;
    if (!aperti) {
        const int errore = errno != 0 ? errno : EIO;
        for (int* p : {in, out, err}) {
            Chiudi(p[0]);
            Chiudi(p[1]);
        }
        return errore;
    }
    const QByteArray nome = QFile::encodeName(percorso);
    const QByteArray dove = QFile::encodeName(cartella);
    std::vector<QByteArray> parole{nome};
    for (const QString& argomento : argomenti)
        parole.push_back(QFile::encodeName(argomento));
    std::vector<char*> argv;
    for (QByteArray& parola : parole)
        argv.push_back(parola.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t azioni;
    posix_spawnattr_t attributi;
    ::posix_spawn_file_actions_init(&azioni);
    ::posix_spawnattr_init(&attributi);
    ::posix_spawn_file_actions_adddup2(&azioni, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&azioni, out[1], 1);
    ::posix_spawn_file_actions_adddup2(&azioni, err[1], 2);
    if (!dove.isEmpty())
        ::posix_spawn_file_actions_addchdir_np(&azioni, dove.constData());
    int errore = Posix::GruppoProprio(attributi);
    pid_t pid = 0;
    if (errore == 0)
        errore = ::posix_spawn(&pid, nome.constData(), &azioni, &attributi, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributi);
    ::posix_spawn_file_actions_destroy(&azioni);
    Chiudi(in[0]);
    Chiudi(out[1]);
    Chiudi(err[1]);
    if (errore != 0) {
        Chiudi(in[1]);
        Chiudi(out[0]);
        Chiudi(err[0]);
        return errore;
    }
    pid_ = pid;
    esito_ = -1;
    ingresso_ = in[1];
    uscita_ = out[0];
    errori_ = err[0];
    ::fcntl(ingresso_, F_SETFL, ::fcntl(ingresso_, F_GETFL) | O_NONBLOCK);
    return 0;
}

bool FFiglio::Scrivi(const char* dati, qsizetype numero, const std::atomic<bool>& fermo)
{
    if (ingresso_ < 0)
        return false;
    // SIGPIPE blocked in this thread for the write, and one raised by it taken back: a child that is gone
    // is a failed write, not the end of this program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t prima;
    ::pthread_sigmask(SIG_BLOCK, &pipe, &prima);
    bool riuscito = true;
    while (numero > 0) {
        if (fermo.load()) {
            riuscito = false;
            break;
        }
        const ssize_t scritti = ::write(ingresso_, dati, static_cast<size_t>(numero));
        if (scritti > 0) {
            dati += scritti;
            numero -= scritti;
            continue;
        }
        if (scritti < 0 && errno == EINTR)
            continue;
        if (scritti < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd attesa{ingresso_, POLLOUT, 0};
            ::poll(&attesa, 1, 100);
            continue;
        }
        riuscito = false;
        break;
    }
    sigset_t attesi;
    if (::sigpending(&attesi) == 0 && sigismember(&attesi, SIGPIPE) && !sigismember(&prima, SIGPIPE)) {
        const timespec subito{0, 0};
        ::sigtimedwait(&pipe, nullptr, &subito);
    }
    ::pthread_sigmask(SIG_SETMASK, &prima, nullptr);
    return riuscito;
}

bool FFiglio::Leggi(QByteArray& uscita, QByteArray& errori, int attesaMs)
{
    if (uscita_ < 0 && errori_ < 0)
        return false;
    pollfd attese[2] = {{uscita_, POLLIN, 0}, {errori_, POLLIN, 0}};
    const int pronti = ::poll(attese, 2, attesaMs);
    if (pronti <= 0)
        return true;
    char buffer[16384];
    int* fd[2] = {&uscita_, &errori_};
    QByteArray* dove[2] = {&uscita, &errori};
    for (int i = 0; i < 2; ++i) {
        if (*fd[i] < 0 || attese[i].revents == 0)
            continue;
        const ssize_t letti = ::read(*fd[i], buffer, sizeof buffer);
        if (letti > 0)
            dove[i]->append(buffer, static_cast<qsizetype>(letti));
        else if (letti == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            Chiudi(*fd[i]);
    }
    return uscita_ >= 0 || errori_ >= 0;
}

void FFiglio::Uccidi()
{
    if (pid_ > 0 && esito_ < 0)
        FProcessi::UccidiAlbero(pid_);
}

int FFiglio::Attendi()
{
    if (pid_ <= 0)
        return -1;
    if (esito_ < 0) {
        esito_ = FProcessi::Attendi(pid_);
        if (esito_ < 0)
            esito_ = 255;
    }
    return esito_;
}

} // namespace FONDA
