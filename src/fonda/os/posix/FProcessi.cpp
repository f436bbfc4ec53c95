#include "fonda/os/FProcessi.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include <dirent.h>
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

} // namespace FONDA
