#include "transport/local/TrasportoLocale.h"

#include "fonda/os/FIdentita.h"
#include "fonda/pty/FProcesso.h"
#include "fonda/pty/FPty.h"
#include "fonda/tools/FTools.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <cstdlib>

namespace Nivara {

namespace {

// Set on the pseudo-terminal's threads while they run one of our callbacks.
thread_local const void* dentroRichiamo = nullptr;

class InRichiamo {
public:
    explicit InRichiamo(const void* ponte) : prima_(dentroRichiamo) { dentroRichiamo = ponte; }
    ~InRichiamo() { dentroRichiamo = prima_; }
    InRichiamo(const InRichiamo&) = delete;
    InRichiamo& operator=(const InRichiamo&) = delete;

private:
    const void* prima_;
};

// "~" and "~/..." as a shell would read them.
QString Espandi(const QString& percorso)
{
    if (percorso == QLatin1String("~"))
        return QDir::homePath();
    if (percorso.startsWith(QLatin1String("~/")))
        return QDir::homePath() + percorso.mid(1);
    return percorso;
}

} // namespace

struct TrasportoLocale::Ponte {
    RicevutiFn ricevuti;
    ChiusoFn chiuso;
    std::atomic<bool> chiusura{false}; // set by Chiudi: the end is not reported
};

TrasportoLocale::TrasportoLocale(const QString& programma, const QString& argomenti, const QString& cartella,
                                 int colonne, int righe)
    : ponte_(std::make_shared<Ponte>()), programma_(programma.trimmed()), argomenti_(argomenti),
      cartella_(cartella.trimmed()), colonne_(colonne), righe_(righe)
{
}

TrasportoLocale::~TrasportoLocale()
{
    Chiudi();
    if (!rilascio_.joinable())
        return;
    // Released from within one of its own callbacks: the release waits for that very thread.
    if (dentroRichiamo == ponte_.get())
        rilascio_.detach();
    else
        rilascio_.join();
}

QString TrasportoLocale::ShellPredefinita()
{
    QString shell = FONDA::FIdentita::ShellDiAccesso();
    if (shell.isEmpty() || !FONDA::FProcesso::Eseguibile(shell)) {
        const char* ambiente = std::getenv("SHELL");
        shell = QString::fromLocal8Bit(ambiente ? ambiente : "");
    }
    if (shell.isEmpty() || !FONDA::FProcesso::Eseguibile(shell))
        shell = QStringLiteral("/bin/sh");
    return shell;
}

QString TrasportoLocale::MotivoFine(int codice)
{
    return QStringLiteral("processo uscito con codice ") + QString::number(codice);
}

QString TrasportoLocale::Nome() const
{
    return QStringLiteral("Locale ") + (programma_.isEmpty() ? QStringLiteral("shell") : programma_);
}

QString TrasportoLocale::Errore() const
{
    std::lock_guard guardia(lock_);
    return errore_;
}

void TrasportoLocale::SetRicevuti(RicevutiFn ricevuti)
{
    ponte_->ricevuti = std::move(ricevuti);
}

void TrasportoLocale::SetChiuso(ChiusoFn chiuso)
{
    ponte_->chiuso = std::move(chiuso);
}

bool TrasportoLocale::Apri()
{
    const auto fallisci = [this](const QString& errore) {
        std::lock_guard guardia(lock_);
        errore_ = errore;
        return false;
    };
    const QString cartella = cartella_.isEmpty() ? QDir::homePath() : Espandi(cartella_);
    if (!QFileInfo(cartella).isDir())
        return fallisci(QStringLiteral("cartella non trovata: ") + cartella);
    const QString programma = programma_.isEmpty() ? ShellPredefinita() : Espandi(programma_);
    // Written as a command line would write them, never run through a shell: no character of theirs is
    // anything but part of an argument.
    const QStringList argomenti = QProcess::splitCommand(argomenti_);

    ponte_->chiusura = false;
    std::shared_ptr<FONDA::FPty> pty;
    {
        std::lock_guard guardia(lock_);
        pty = std::make_shared<FONDA::FPty>(programma, argomenti, cartella, colonne_, righe_);
    }
    pty->SetTipoTerminale(QStringLiteral("xterm-256color"));
    pty->SetVariabile(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    // The callbacks hold the bridge, never this object, so that a late one finds nothing freed.
    pty->SetDati([ponte = ponte_](FONDA::FPty&, const char* dati, int numero) {
        if (ponte->chiusura || !ponte->ricevuti)
            return;
        const InRichiamo dentro(ponte.get());
        ponte->ricevuti(dati, numero);
    });
    pty->SetFinito([ponte = ponte_](FONDA::FPty& finito) {
        if (ponte->chiusura || !ponte->chiuso)
            return;
        const InRichiamo dentro(ponte.get());
        ponte->chiuso(MotivoFine(finito.CodiceUscita()));
    });
    {
        std::lock_guard guardia(lock_);
        pty_ = pty;
    }
    if (pty->Avvia())
        return true;
    std::lock_guard guardia(lock_);
    errore_ = QStringLiteral("il programma non parte: ") + pty->Motivo();
    pty_.reset(); // never started: released at once
    return false;
}

void TrasportoLocale::Chiudi()
{
    ponte_->chiusura = true;
    std::shared_ptr<FONDA::FPty> pty;
    {
        std::lock_guard guardia(lock_);
        pty = std::move(pty_);
        pty_.reset();
    }
    if (!pty)
        return;
    if (rilascio_.joinable() && rilascio_.get_id() != std::this_thread::get_id())
        rilascio_.join();
    else if (rilascio_.joinable())
        rilascio_.detach();
    rilascio_ = std::thread([pty = std::move(pty)]() mutable {
        FONDA::FTools::NomeThread("Locale chiusura");
        // Explicitly, not only by the release: a write still in progress may hold the last reference.
        pty->Ferma();
        pty->AttendiFine(FONDA::FPty::Grazia + 3000);
        pty->Chiudi();
        pty.reset();
    });
}

bool TrasportoLocale::Invia(const char* dati, int numero)
{
    std::shared_ptr<FONDA::FPty> pty;
    {
        std::lock_guard guardia(lock_);
        pty = pty_;
    }
    return pty && pty->Scrivi(dati, numero);
}

void TrasportoLocale::Ridimensiona(int colonne, int righe)
{
    std::lock_guard guardia(lock_);
    colonne_ = colonne;
    righe_ = righe;
    if (pty_)
        pty_->Ridimensiona(colonne, righe);
}

} // namespace Nivara
