#include "fonda/os/FPseudoTerminale.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace FONDA {

namespace {

QString ConErrno(const char* testo, int numero)
{
    return QString::fromLatin1(testo) + QStringLiteral(": errno ") + QString::number(numero);
}

std::vector<char*> Puntatori(std::vector<QByteArray>& testi)
{
    std::vector<char*> puntatori;
    puntatori.reserve(testi.size() + 1);
    for (QByteArray& testo : testi)
        puntatori.push_back(testo.data());
    puntatori.push_back(nullptr);
    return puntatori;
}

} // namespace

std::shared_ptr<FPseudoTerminale> FPseudoTerminale::Apri(QString* motivo)
{
    const int fdMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fdMaster < 0) {
        if (motivo)
            *motivo = ConErrno("posix_openpt", errno);
        return nullptr;
    }
    std::shared_ptr<FPseudoTerminale> pty(new FPseudoTerminale(fdMaster));
    ::fcntl(fdMaster, F_SETFD, FD_CLOEXEC);
    // Non-blocking, so that a write to a child that reads nothing can still be given up.
    ::fcntl(fdMaster, F_SETFL, ::fcntl(fdMaster, F_GETFL) | O_NONBLOCK);
    if (::grantpt(fdMaster) != 0 || ::unlockpt(fdMaster) != 0) {
        if (motivo)
            *motivo = ConErrno("grantpt/unlockpt", errno);
        return nullptr;
    }
    char nome[256] = {};
    if (::ptsname_r(fdMaster, nome, sizeof nome) != 0 || nome[0] == '\0') {
        if (motivo)
            *motivo = ConErrno("ptsname", errno);
        return nullptr;
    }
    pty->schiavo_ = QByteArray(nome);
    // Held until the child is started, so the terminal never sees its last slave closed in between.
    pty->tenuto_ = ::open(nome, O_RDWR | O_NOCTTY | O_CLOEXEC);
    return pty;
}

FPseudoTerminale::~FPseudoTerminale()
{
    if (tenuto_ >= 0)
        ::close(tenuto_);
    ::close(fd_);
}

void FPseudoTerminale::Finestra(int colonne, int righe) const
{
    winsize misura{};
    misura.ws_row = static_cast<unsigned short>(righe);
    misura.ws_col = static_cast<unsigned short>(colonne);
    ::ioctl(fd_, TIOCSWINSZ, &misura);
}

int FPseudoTerminale::Genera(const QByteArray& eseguibile, std::vector<QByteArray> argv,
                             std::vector<QByteArray> ambiente, const QByteArray& cartella, std::int64_t* pid) const
{
    posix_spawn_file_actions_t azioni;
    posix_spawnattr_t attributi;
    ::posix_spawn_file_actions_init(&azioni);
    ::posix_spawnattr_init(&attributi);
    // The child is a session leader before these run, so opening the slave makes it its controlling terminal.
    ::posix_spawn_file_actions_addopen(&azioni, 0, schiavo_.constData(), O_RDWR, 0);
    ::posix_spawn_file_actions_adddup2(&azioni, 0, 1);
    ::posix_spawn_file_actions_adddup2(&azioni, 0, 2);
    ::posix_spawn_file_actions_addclose(&azioni, fd_);
    if (!cartella.isEmpty())
        ::posix_spawn_file_actions_addchdir_np(&azioni, cartella.constData());

    std::vector<char*> argvC = Puntatori(argv);
    std::vector<char*> ambienteC = Puntatori(ambiente);

    sigset_t vuoto;
    ::sigemptyset(&vuoto);
    ::posix_spawnattr_setsigmask(&attributi, &vuoto);
    sigset_t predefiniti;
    ::sigemptyset(&predefiniti);
    for (int segnale :
         {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGTSTP, SIGCHLD, SIGTTIN, SIGTTOU, SIGWINCH})
        ::sigaddset(&predefiniti, segnale);
    ::posix_spawnattr_setsigdefault(&attributi, &predefiniti);
    ::posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t figlio = -1;
    const int risultato =
        ::posix_spawnp(&figlio, eseguibile.constData(), &azioni, &attributi, argvC.data(), ambienteC.data());
    if (risultato == 0 && pid)
        *pid = figlio;
    ::posix_spawn_file_actions_destroy(&azioni);
    ::posix_spawnattr_destroy(&attributi);
    if (tenuto_ >= 0) {
        ::close(tenuto_);
        tenuto_ = -1;
    }
    return risultato;
}

FSveglia::Esito FPseudoTerminale::Attendi(const FSveglia& sveglia) const
{
    return sveglia.Attendi(fd_, POLLIN, -1);
}

int FPseudoTerminale::Leggi(char* dati, int numero) const
{
    return static_cast<int>(::read(fd_, dati, static_cast<size_t>(numero)));
}

FSveglia::Scrittura FPseudoTerminale::ScriviTutto(const FSveglia& sveglia, const char* dati, int numero) const
{
    return sveglia.ScriviTutto(fd_, dati, numero);
}

} // namespace FONDA
