/*
 * Runs a program on a new pseudo-terminal and reports its output and its end through callbacks.
 * Avvia opens the terminal, spawns the child and starts two threads: Leggi passes output to the
 * Dati handler, Attendi reaps the child, lets the output drain, closes the master and calls the
 * Finito handler through Concludi. The object and both threads share one Stato, so a detached
 * thread still has valid state after the object is gone. Handlers belong before Avvia, because
 * they are stored and read without the lock.
 */
#include "fonda/pty/FPty.h"

#include "fonda/io/FSveglia.h"
#include "fonda/pty/FProcesso.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace FONDA {

namespace {

// A descriptor closed by its last holder: a thread still reading or writing it never
// meets the same number reused for another file.
struct Descrittore {
    explicit Descrittore(int numero) : fd(numero) {}
    ~Descrittore()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descrittore(const Descrittore&) = delete;
    Descrittore& operator=(const Descrittore&) = delete;
    int fd;
};

int AlmenoUno(int valore)
{
    return valore < 2 ? 1 : valore;
}

QString ConErrno(const char* testo, int numero)
{
    return QString::fromLatin1(testo) + QStringLiteral(": errno ") + QString::number(numero);
}

void ImpostaFinestra(int fd, int colonne, int righe)
{
    winsize misura{};
    misura.ws_row = static_cast<unsigned short>(righe);
    misura.ws_col = static_cast<unsigned short>(colonne);
    ::ioctl(fd, TIOCSWINSZ, &misura);
}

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
            // Skipping ") " leaves the state as field 0, so for "42 (a b) S 7 42 42 ..." the
            // parent is campi[1], 7, and the session is campi[3], 42.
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
            // Pushed even when already listed: a process found through its session may have
            // children in another session, and those are reached only by walking on from it.
            daVedere.push_back(p.pid);
        }
    }
    return trovati;
}

// name=value entries of the child: ours, TERM, the extra variables; sorted by name.
std::vector<QByteArray> Ambiente(const QString& tipoTerminale, const std::map<QString, std::optional<QString>>& extra)
{
    std::map<QByteArray, QByteArray> variabili;
    for (char** voce = environ; voce && *voce; ++voce) {
        const QByteArray testo(*voce);
        const int uguale = testo.indexOf('=');
        // An entry without a name before the equals sign is not passed on.
        if (uguale <= 0)
            continue;
        variabili[testo.left(uguale)] = testo.mid(uguale + 1);
    }
    // TERM is set after the inherited variables and before the extra ones, so an explicit TERM
    // among the extras has the last word.
    if (!tipoTerminale.isEmpty())
        variabili[QByteArrayLiteral("TERM")] = tipoTerminale.toUtf8();
    for (const auto& [nome, valore] : extra) {
        if (nome.isEmpty())
            continue;
        // No value means that the variable is removed from the child's environment; an empty
        // string keeps it with an empty value.
        if (valore)
            variabili[nome.toUtf8()] = valore->toUtf8();
        else
            variabili.erase(nome.toUtf8());
    }
    std::vector<QByteArray> righe;
    righe.reserve(variabili.size());
    for (const auto& [nome, valore] : variabili)
        righe.push_back(nome + '=' + valore);
    return righe;
}

// The pointers refer to the bytes inside testi, so that vector must stay alive and unchanged until
// the spawn call has returned. The closing null is the end mark that exec expects.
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

// State shared by the object and its two threads. The mutex named stato is not recursive, so
// Fallisci, Segnala, Aspetta and Master must not be called while it is held.
struct FPty::Stato {
    mutable std::mutex stato; // size, descriptors, flags, events
    std::mutex scrittura;     // keeps each Scrivi whole
    mutable std::condition_variable eventi;
    bool finito = false;        // the end has been reported
    bool letturaFinita = false; // the reading loop has stopped

    std::atomic<FPty*> io{nullptr}; // cleared by the release: no callback after it
    Dati dati;
    Finito fine;
    std::map<QString, std::optional<QString>> variabili;
    QString tipoTerminale = QStringLiteral("xterm-256color");
    QString motivo;
    QString programma;
    QStringList argomenti;
    QString cartella;

    pid_t pid = -1;
    int codice = -1;
    int colonne = 1;
    int righe = 1;
    std::atomic<bool> concluso{false};
    std::shared_ptr<Descrittore> master;
    FSveglia sveglia; // rung by Chiudi: wakes the reading loop and blocked writers
    bool avviato = false;
    bool ucciso = false;
    bool tentato = false;
    bool raccolto = false; // waitpid has returned: the pid may belong to someone else now

    std::thread lettore;
    std::thread attesa;

    void Fallisci(const QString& testo)
    {
        std::lock_guard guardia(stato);
        motivo = testo;
    }

    // The flag must be one of those waited for in Aspetta. It is set under the lock, so a waiter
    // cannot miss it between its test and its sleep.
    void Segnala(bool& evento)
    {
        {
            std::lock_guard guardia(stato);
            evento = true;
        }
        eventi.notify_all();
    }

    // Returns the state of the flag when the wait ends, so false means that the time ran out. A
    // flag that is already set returns at once.
    bool Aspetta(const bool& evento, int millisecondi) const
    {
        std::unique_lock guardia(stato);
        return eventi.wait_for(guardia, std::chrono::milliseconds(millisecondi), [&] { return evento; });
    }

    // The copy keeps the descriptor open for the caller even if Chiudi drops the shared one
    // meanwhile.
    std::shared_ptr<Descrittore> Master() const
    {
        std::lock_guard guardia(stato);
        return master;
    }

    bool AvviaUnix();
    void Leggi();
    void Attendi();
    void Chiudi();
    void Concludi();
};

// Opens the terminal pair, sets its size and spawns the program on the slave side. On failure the
// reason is left in motivo and the master stays in place for Avvia to close.
bool FPty::Stato::AvviaUnix()
{
    const int fdMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fdMaster < 0) {
        Fallisci(ConErrno("posix_openpt", errno));
        return false;
    }
    ::fcntl(fdMaster, F_SETFD, FD_CLOEXEC);
    // Non-blocking, so that a write to a child that reads nothing can still be given up.
    ::fcntl(fdMaster, F_SETFL, ::fcntl(fdMaster, F_GETFL) | O_NONBLOCK);
    auto principale = std::make_shared<Descrittore>(fdMaster);
    {
        std::lock_guard guardia(stato);
        master = principale;
    }
    if (::grantpt(fdMaster) != 0 || ::unlockpt(fdMaster) != 0) {
        Fallisci(ConErrno("grantpt/unlockpt", errno));
        return false;
    }
    char nome[256] = {};
    if (::ptsname_r(fdMaster, nome, sizeof nome) != 0 || nome[0] == '\0') {
        Fallisci(ConErrno("ptsname", errno));
        return false;
    }
    // Held until the spawn is done, so the terminal never sees its last slave closed in between.
    const Descrittore schiavo(::open(nome, O_RDWR | O_NOCTTY | O_CLOEXEC));
    int colonneOra = 1;
    int righeOra = 1;
    {
        std::lock_guard guardia(stato);
        colonneOra = colonne;
        righeOra = righe;
    }
    // Set before the spawn, so the program finds the right size at its first query.
    ImpostaFinestra(fdMaster, colonneOra, righeOra);

    posix_spawn_file_actions_t azioni;
    posix_spawnattr_t attributi;
    ::posix_spawn_file_actions_init(&azioni);
    ::posix_spawnattr_init(&attributi);
    // The child is a session leader before these run, so opening the slave makes it its controlling terminal.
    ::posix_spawn_file_actions_addopen(&azioni, 0, nome, O_RDWR, 0);
    ::posix_spawn_file_actions_adddup2(&azioni, 0, 1);
    ::posix_spawn_file_actions_adddup2(&azioni, 0, 2);
    ::posix_spawn_file_actions_addclose(&azioni, fdMaster);
    const QByteArray cartellaUtf8 = cartella.toUtf8();
    if (!cartella.isEmpty())
        ::posix_spawn_file_actions_addchdir_np(&azioni, cartellaUtf8.constData());

    QString eseguibile = programma;
    std::vector<QByteArray> argv;
    QString ponte;
    if (QFileInfo(QStringLiteral("/bin/dash")).isFile())
        ponte = QStringLiteral("/bin/dash");
    else if (QFileInfo(QStringLiteral("/bin/bash")).isFile())
        ponte = QStringLiteral("/bin/bash");
    bool pronto = true;
    if (!ponte.isEmpty()) {
        // With the shell in between, the spawn would succeed even for a missing program and the
        // failure would show up merely as the shell's exit code. Looking first allows the same
        // message as a direct spawn, with errno 2, no such file.
        bool esiste = false;
        if (!programma.contains(QLatin1Char('/'))) {
            esiste = FProcesso::Trova(programma).has_value();
        } else {
            QString percorso = programma;
            // The child changes to cartella before it runs the program, so a relative path has to
            // be checked from there and not from our own directory.
            if (QDir::isRelativePath(percorso) && !cartella.isEmpty())
                percorso = QDir(cartella).filePath(percorso);
            esiste = QFileInfo(percorso).isFile();
        }
        if (!esiste) {
            Fallisci(QStringLiteral("posix_spawnp ") + programma + QStringLiteral(": errno 2"));
            pronto = false;
        } else {
            // The shell opens the slave once more as its own input and becomes the program.
            eseguibile = ponte;
            // After the script, the shell takes the next argument as $0 and the rest as "$@". For
            // ls with the argument -l on /dev/pts/3, $0 is /dev/pts/3 and "$@" is ls -l, so
            // quoting keeps arguments with blanks whole.
            argv = {ponte.toUtf8(), QByteArrayLiteral("-c"), QByteArrayLiteral("exec \"$@\" <>\"$0\""),
                    QByteArray(nome), programma.toUtf8()};
        }
    } else {
        argv = {programma.toUtf8()};
    }

    int risultato = 0;
    if (pronto) {
        for (const QString& argomento : argomenti)
            argv.push_back(argomento.toUtf8());
        std::vector<char*> argvC = Puntatori(argv);
        std::vector<QByteArray> ambiente = Ambiente(tipoTerminale, variabili);
        std::vector<char*> ambienteC = Puntatori(ambiente);

        // A blocked signal mask and ignored signals are inherited across exec. The child therefore
        // starts with an empty mask and default actions for the listed signals, whatever this
        // process has set for itself.
        sigset_t vuoto;
        ::sigemptyset(&vuoto);
        ::posix_spawnattr_setsigmask(&attributi, &vuoto);
        sigset_t predefiniti;
        ::sigemptyset(&predefiniti);
        for (int segnale : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGTSTP, SIGCHLD, SIGTTIN, SIGTTOU,
                            SIGWINCH})
            ::sigaddset(&predefiniti, segnale);
        ::posix_spawnattr_setsigdefault(&attributi, &predefiniti);
        ::posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        pid_t figlio = -1;
        const QByteArray file = eseguibile.toUtf8();
        // The spawn call returns the error number as its result, so errno is not consulted here.
        risultato = ::posix_spawnp(&figlio, file.constData(), &azioni, &attributi, argvC.data(), ambienteC.data());
        if (risultato != 0) {
            Fallisci(QStringLiteral("posix_spawnp ") + programma + QStringLiteral(": errno ")
                     + QString::number(risultato));
        } else {
            std::lock_guard guardia(stato);
            pid = figlio;
        }
    }
    ::posix_spawn_file_actions_destroy(&azioni);
    ::posix_spawnattr_destroy(&attributi);
    return pronto && risultato == 0;
}

// Runs on the reading thread until the terminal ends, Chiudi rings, the owner is released or the
// handler throws. The buffer is reused for the next read, so a handler that needs the bytes later
// must copy them.
void FPty::Stato::Leggi()
{
    if (std::shared_ptr<Descrittore> m = Master()) {
        static constexpr int Dimensione = 16384;
        auto buffer = std::make_unique<char[]>(Dimensione);
        for (;;) {
            const FSveglia::Esito esito = sveglia.Attendi(m->fd, POLLIN, -1);
            if (esito != FSveglia::Esito::Pronto)
                break; // Chiudi, or poll failed
            const ssize_t letti = ::read(m->fd, buffer.get(), Dimensione);
            // Neither case is an end: the read was interrupted, or nothing was there to take from
            // the non-blocking descriptor, so the loop waits again.
            if (letti < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (letti <= 0)
                break; // EIO: every slave descriptor is closed
            FPty* proprietario = io.load();
            if (!proprietario)
                break;
            if (dati) {
                try {
                    dati(*proprietario, buffer.get(), static_cast<int>(letti));
                } catch (...) {
                    break;
                }
            }
        }
    }
    // Reached on every way out of the loop, since Attendi waits for this flag before it reports
    // the end.
    Segnala(letturaFinita);
}

// Runs on the waiting thread. The order puts the end report after the remaining output: reap the
// child, give the reader time to finish, close the terminal to force it out, then report.
void FPty::Stato::Attendi()
{
    int esito = 0;
    pid_t risposta;
    do {
        risposta = ::waitpid(pid, &esito, 0);
    } while (risposta < 0 && errno == EINTR);
    {
        std::lock_guard guardia(stato);
        raccolto = true;
        // A child stopped by Ferma reports -1, not the 137 that SIGKILL would give. Otherwise exit
        // code 3 stays 3, and a death by SIGTERM, signal 15, becomes 143.
        if (ucciso || risposta != pid)
            codice = -1;
        else if (WIFEXITED(esito))
            codice = WEXITSTATUS(esito);
        else if (WIFSIGNALED(esito))
            codice = 128 + WTERMSIG(esito);
        else
            codice = -1;
    }
    // Let the reading loop drain what the child wrote last; a grandchild may keep the terminal open.
    Aspetta(letturaFinita, Grazia);
    Chiudi();
    // Closing wakes the reader, but a Dati handler may still be running; the limit keeps it from
    // holding back the end report for good.
    Aspetta(letturaFinita, 1000);
    Concludi();
}

// May be called repeatedly: later calls find no master and just ring again. The pointer is
// declared outside the locked block, so that closing happens after the lock is released and the
// bell has rung.
void FPty::Stato::Chiudi()
{
    std::shared_ptr<Descrittore> m;
    {
        std::lock_guard guardia(stato);
        m = std::move(master);
        master.reset();
    }
    sveglia.Suona();
    // m closes the master here unless a reader or writer still holds it; they let go as soon as they wake.
}

void FPty::Stato::Concludi()
{
    // The exchange lets a single caller through, so the end handler runs at most once.
    if (concluso.exchange(true))
        return;
    // The flag goes up before the handler runs. A handler that destroys the FPty thus finds the
    // end already reported, and the destructor does not wait for its own thread.
    Segnala(finito);
    FPty* proprietario = io.load();
    if (proprietario && fine) {
        try {
            fine(*proprietario);
        } catch (...) {
            // A failing end handler must not take the waiting thread (and the program) with it.
        }
    }
}

FPty::FPty(const QString& programma, const QStringList& argomenti, const QString& cartella, int colonne, int righe)
    : s_(std::make_shared<Stato>())
{
    s_->io = this;
    s_->programma = programma;
    s_->argomenti = argomenti;
    s_->cartella = cartella;
    s_->colonne = AlmenoUno(colonne);
    s_->righe = AlmenoUno(righe);
}

// Kills a running child, waits a limited time for the end report and then settles both threads. It
// may run inside either callback, which is why the current thread is compared with each of them.
FPty::~FPty()
{
    const std::thread::id io = std::this_thread::get_id();
    // Released from within Dati: the reading loop stops as soon as the callback returns.
    if (io == s_->lettore.get_id())
        s_->Segnala(s_->letturaFinita);
    Ferma();
    bool avviato = false;
    {
        std::lock_guard guardia(s_->stato);
        avviato = s_->avviato;
    }
    bool finito = true;
    // Attendi can need Grazia plus 1000 ms once the child is dead, which leaves 2000 ms for the
    // kill to take effect.
    if (avviato)
        finito = s_->Aspetta(s_->finito, Grazia + 3000);
    Chiudi();
    s_->io = nullptr;
    // A thread cannot join itself; a child that would not die keeps its waiting thread, which owns what it needs.
    if (s_->lettore.joinable()) {
        if (s_->lettore.get_id() == io)
            s_->lettore.detach();
        else
            s_->lettore.join();
    }
    if (s_->attesa.joinable()) {
        if (s_->attesa.get_id() == io || !finito)
            s_->attesa.detach();
        else
            s_->attesa.join();
    }
}

void FPty::SetDati(Dati dati)
{
    s_->dati = std::move(dati);
}

void FPty::SetFinito(Finito finito)
{
    s_->fine = std::move(finito);
}

void FPty::SetVariabile(const QString& nome, const std::optional<QString>& valore)
{
    std::lock_guard guardia(s_->stato);
    s_->variabili[nome] = valore;
}

void FPty::SetTipoTerminale(const QString& tipo)
{
    std::lock_guard guardia(s_->stato);
    s_->tipoTerminale = tipo;
}

QString FPty::TipoTerminale() const
{
    std::lock_guard guardia(s_->stato);
    return s_->tipoTerminale;
}

// Starts the program at most once; a later call starts nothing and returns avviato. When the start
// fails, the Finito handler runs on the calling thread before this returns, so that handler must
// not rely on the waiting thread.
bool FPty::Avvia()
{
    {
        std::lock_guard guardia(s_->stato);
        if (s_->tentato)
            return s_->avviato;
        s_->tentato = true;
    }
    bool avviato = false;
    // The bell has to exist before the threads do, since the reading loop and the writers both
    // wait on it.
    if (!s_->sveglia.Apri())
        s_->Fallisci(ConErrno("pipe", errno));
    else
        avviato = s_->AvviaUnix();
    if (avviato) {
        // The new threads take this same lock before they touch the shared flags, so they see
        // avviato set.
        std::lock_guard guardia(s_->stato);
        s_->avviato = true;
        s_->lettore = std::thread([s = s_] { s->Leggi(); });
        s_->attesa = std::thread([s = s_] { s->Attendi(); });
        pthread_setname_np(s_->lettore.native_handle(), "FPty lettura");
        pthread_setname_np(s_->attesa.native_handle(), "FPty attesa");
        return true;
    }
    s_->Chiudi();
    s_->Segnala(s_->letturaFinita);
    s_->Concludi();
    return false;
}

// Blocks until the bytes are written or the attempt is given up; false can therefore also follow a
// partial write.
bool FPty::Scrivi(const char* dati, int numero)
{
    if (!dati || numero <= 0)
        return false;
    std::shared_ptr<Descrittore> m;
    {
        std::lock_guard guardia(s_->stato);
        if (!s_->avviato || s_->concluso)
            return false;
        // The descriptor is copied and the lock released before writing, so a blocked write does
        // not hold up Chiudi, whose bell is what ends it.
        m = s_->master;
    }
    if (!m)
        return false;
    std::lock_guard scrittura(s_->scrittura);
    return s_->sveglia.ScriviTutto(m->fd, dati, numero) == FSveglia::Scrittura::Fatta;
}

// Before the start the size is just stored, for AvviaUnix to pick up; sizes below 1 become 1.
void FPty::Ridimensiona(int colonne, int righe)
{
    std::lock_guard guardia(s_->stato);
    s_->colonne = AlmenoUno(colonne);
    s_->righe = AlmenoUno(righe);
    if (s_->avviato && !s_->concluso && s_->master)
        ImpostaFinestra(s_->master->fd, s_->colonne, s_->righe);
}

// Sends the kill signals and returns without waiting; the end is reported later by the waiting
// thread. Nothing happens before the start or once the child has been reaped.
void FPty::Ferma()
{
    // Under the lock: once the waiting thread has reaped the child its pid may be reused.
    std::lock_guard guardia(s_->stato);
    if (!s_->avviato || s_->concluso || s_->raccolto || s_->pid <= 0)
        return;
    s_->ucciso = true;
    // Collected before the first kill, because the death of the child hands its own children to
    // another parent and breaks the links the search follows. The negative pid afterwards
    // addresses the process group, which has the child's number since it leads its session.
    const std::vector<pid_t> discendenti = Discendenti(s_->pid);
    ::kill(s_->pid, SIGKILL);
    ::kill(-s_->pid, SIGKILL);
    for (pid_t pid : discendenti)
        ::kill(pid, SIGKILL);
}

void FPty::Chiudi()
{
    s_->Chiudi();
}

QString FPty::Motivo() const
{
    std::lock_guard guardia(s_->stato);
    return s_->motivo;
}

// Gives -1 until the child has been reaped, and also after Ferma has killed it.
int FPty::CodiceUscita() const
{
    std::lock_guard guardia(s_->stato);
    return s_->codice;
}

// The number is kept after the child has been reaped, when the system may already have given it to
// another process.
int FPty::Pid() const
{
    std::lock_guard guardia(s_->stato);
    return s_->pid;
}

int FPty::Colonne() const
{
    std::lock_guard guardia(s_->stato);
    return s_->colonne;
}

int FPty::Righe() const
{
    std::lock_guard guardia(s_->stato);
    return s_->righe;
}

bool FPty::Avviato() const
{
    std::lock_guard guardia(s_->stato);
    return s_->avviato;
}

bool FPty::Concluso() const
{
    return s_->concluso.load();
}

// True once the end has been reported, including the end that follows a failed start. If Avvia was
// not called, the wait runs its full time and gives false.
bool FPty::AttendiFine(int millisecondi) const
{
    return s_->Aspetta(s_->finito, millisecondi);
}

} // namespace FONDA
