#include "fonda/pty/FPty.h"

#include "fonda/os/FProcessi.h"
#include "fonda/os/FPseudoTerminale.h"
#include "fonda/os/FSveglia.h"
#include "fonda/pty/FProcesso.h"
#include "fonda/tools/FTools.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>

namespace FONDA {

namespace {

int AlmenoUno(int valore)
{
    return valore < 2 ? 1 : valore;
}

QString ConErrno(const char* testo, int numero)
{
    return QString::fromLatin1(testo) + QStringLiteral(": errno ") + QString::number(numero);
}

// name=value entries of the child: ours, TERM, the extra variables; sorted by name.
std::vector<QByteArray> Ambiente(const QString& tipoTerminale, const std::map<QString, std::optional<QString>>& extra)
{
    std::map<QByteArray, QByteArray> variabili;
    for (const QByteArray& testo : FProcessi::Ambiente()) {
        const int uguale = testo.indexOf('=');
        if (uguale <= 0)
            continue;
        variabili[testo.left(uguale)] = testo.mid(uguale + 1);
    }
    if (!tipoTerminale.isEmpty())
        variabili[QByteArrayLiteral("TERM")] = tipoTerminale.toUtf8();
    for (const auto& [nome, valore] : extra) {
        if (nome.isEmpty())
            continue;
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

} // namespace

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

    std::int64_t pid = -1;
    int codice = -1;
    int colonne = 1;
    int righe = 1;
    std::atomic<bool> concluso{false};
    std::shared_ptr<FPseudoTerminale> master;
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

    std::shared_ptr<FPseudoTerminale> Master() const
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

bool FPty::Stato::AvviaUnix()
{
    QString perche;
    const std::shared_ptr<FPseudoTerminale> principale = FPseudoTerminale::Apri(&perche);
    if (!principale) {
        Fallisci(perche);
        return false;
    }
    int colonneOra = 1;
    int righeOra = 1;
    {
        std::lock_guard guardia(stato);
        master = principale;
        colonneOra = colonne;
        righeOra = righe;
    }
    principale->Finestra(colonneOra, righeOra);

    QString eseguibile = programma;
    std::vector<QByteArray> argv;
    QString ponte;
    if (QFileInfo(QStringLiteral("/bin/dash")).isFile())
        ponte = QStringLiteral("/bin/dash");
    else if (QFileInfo(QStringLiteral("/bin/bash")).isFile())
        ponte = QStringLiteral("/bin/bash");
    if (!ponte.isEmpty()) {
        bool esiste = false;
        if (!programma.contains(QLatin1Char('/'))) {
            esiste = FProcesso::Trova(programma).has_value();
        } else {
            QString percorso = programma;
            if (QDir::isRelativePath(percorso) && !cartella.isEmpty())
                percorso = QDir(cartella).filePath(percorso);
            esiste = QFileInfo(percorso).isFile();
        }
        if (!esiste) {
            Fallisci(QStringLiteral("posix_spawnp ") + programma + QStringLiteral(": errno 2"));
            return false;
        }
        // The shell opens the slave once more as its own input and becomes the program.
        eseguibile = ponte;
        argv = {ponte.toUtf8(), QByteArrayLiteral("-c"), QByteArrayLiteral("exec \"$@\" <>\"$0\""),
                principale->Schiavo(), programma.toUtf8()};
    } else {
        argv = {programma.toUtf8()};
    }
    for (const QString& argomento : argomenti)
        argv.push_back(argomento.toUtf8());

    std::int64_t figlio = -1;
    const int risultato = principale->Genera(eseguibile.toUtf8(), std::move(argv), Ambiente(tipoTerminale, variabili),
                                             cartella.toUtf8(), &figlio);
    if (risultato != 0) {
        Fallisci(QStringLiteral("posix_spawnp ") + programma + QStringLiteral(": errno ") + QString::number(risultato));
        return false;
    }
    std::lock_guard guardia(stato);
    pid = figlio;
    return true;
}

void FPty::Stato::Leggi()
{
    if (std::shared_ptr<FPseudoTerminale> m = Master()) {
        static constexpr int Dimensione = 16384;
        auto buffer = std::make_unique<char[]>(Dimensione);
        for (;;) {
            const FSveglia::Esito esito = m->Attendi(sveglia);
            if (esito != FSveglia::Esito::Pronto)
                break; // Chiudi, or poll failed
            const int letti = m->Leggi(buffer.get(), Dimensione);
            if (letti < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (letti <= 0)
                break; // EIO: every slave descriptor is closed
            FPty* proprietario = io.load();
            if (!proprietario)
                break;
            if (dati) {
                try {
                    dati(*proprietario, buffer.get(), letti);
                } catch (...) {
                    break;
                }
            }
        }
    }
    Segnala(letturaFinita);
}

void FPty::Stato::Attendi()
{
    const int uscita = FProcessi::Attendi(pid);
    {
        std::lock_guard guardia(stato);
        raccolto = true;
        codice = ucciso ? -1 : uscita;
    }
    // Let the reading loop drain what the child wrote last; a grandchild may keep the terminal open.
    Aspetta(letturaFinita, Grazia);
    Chiudi();
    Aspetta(letturaFinita, 1000);
    Concludi();
}

void FPty::Stato::Chiudi()
{
    std::shared_ptr<FPseudoTerminale> m;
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

bool FPty::Avvia()
{
    {
        std::lock_guard guardia(s_->stato);
        if (s_->tentato)
            return s_->avviato;
        s_->tentato = true;
    }
    bool avviato = false;
    if (!s_->sveglia.Apri())
        s_->Fallisci(ConErrno("pipe", errno));
    else
        avviato = s_->AvviaUnix();
    if (avviato) {
        std::lock_guard guardia(s_->stato);
        s_->avviato = true;
        // Both threads have their names before Avvia returns.
        std::promise<void> letturaNominata;
        std::promise<void> attesaNominata;
        std::future<void> lettura = letturaNominata.get_future();
        std::future<void> attesa = attesaNominata.get_future();
        s_->lettore = std::thread([s = s_, &letturaNominata] {
            FTools::NomeThread("FPty lettura");
            letturaNominata.set_value();
            s->Leggi();
        });
        s_->attesa = std::thread([s = s_, &attesaNominata] {
            FTools::NomeThread("FPty attesa");
            attesaNominata.set_value();
            s->Attendi();
        });
        lettura.wait();
        attesa.wait();
        return true;
    }
    s_->Chiudi();
    s_->Segnala(s_->letturaFinita);
    s_->Concludi();
    return false;
}

bool FPty::Scrivi(const char* dati, int numero)
{
    if (!dati || numero <= 0)
        return false;
    std::shared_ptr<FPseudoTerminale> m;
    {
        std::lock_guard guardia(s_->stato);
        if (!s_->avviato || s_->concluso)
            return false;
        m = s_->master;
    }
    if (!m)
        return false;
    std::lock_guard scrittura(s_->scrittura);
    return m->ScriviTutto(s_->sveglia, dati, numero) == FSveglia::Scrittura::Fatta;
}

void FPty::Ridimensiona(int colonne, int righe)
{
    std::lock_guard guardia(s_->stato);
    s_->colonne = AlmenoUno(colonne);
    s_->righe = AlmenoUno(righe);
    if (s_->avviato && !s_->concluso && s_->master)
        s_->master->Finestra(s_->colonne, s_->righe);
}

void FPty::Ferma()
{
    // Under the lock: once the waiting thread has reaped the child its pid may be reused.
    std::lock_guard guardia(s_->stato);
    if (!s_->avviato || s_->concluso || s_->raccolto || s_->pid <= 0)
        return;
    s_->ucciso = true;
    FProcessi::UccidiAlbero(s_->pid);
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

int FPty::Pid() const
{
    std::lock_guard guardia(s_->stato);
    return static_cast<int>(s_->pid);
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
