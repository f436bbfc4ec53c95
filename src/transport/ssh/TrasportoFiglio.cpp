#include "transport/ssh/TrasportoFiglio.h"

#include "fonda/pty/FPty.h"
#include "fonda/tools/FTools.h"

#include <atomic>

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

} // namespace

struct TrasportoFiglio::Ponte {
    RicevutiFn ricevuti;
    ChiusoFn chiuso;
    std::atomic<bool> chiusura{false}; // set by Chiudi: the end is not reported
};

TrasportoFiglio::TrasportoFiglio(const char* nomeRilascio, int colonne, int righe)
    : ponte_(std::make_shared<Ponte>()), nomeRilascio_(nomeRilascio), colonne_(colonne), righe_(righe)
{
}

TrasportoFiglio::~TrasportoFiglio()
{
    Chiudi();
    if (!rilascio_.joinable())
        return;
    // Released from within one of its own callbacks: the release waits for that very thread,
    // so it is left to finish on its own; it holds all it needs.
    if (dentroRichiamo == ponte_.get())
        rilascio_.detach();
    else
        rilascio_.join();
}

QString TrasportoFiglio::Errore() const
{
    std::lock_guard guardia(lock_);
    return errore_;
}

bool TrasportoFiglio::Fallisci(const QString& errore)
{
    std::lock_guard guardia(lock_);
    errore_ = errore;
    return false;
}

void TrasportoFiglio::SetRicevuti(RicevutiFn ricevuti)
{
    ponte_->ricevuti = std::move(ricevuti);
}

void TrasportoFiglio::SetChiuso(ChiusoFn chiuso)
{
    ponte_->chiuso = std::move(chiuso);
}

bool TrasportoFiglio::Avvia(const QString& programma, const QStringList& argomenti, const QString& cartella,
                            MotivoFn motivo, const QString& nonParte, const ImpostaFn& imposta)
{
    ponte_->chiusura = false;
    std::shared_ptr<FONDA::FPty> pty;
    {
        std::lock_guard guardia(lock_);
        pty = std::make_shared<FONDA::FPty>(programma, argomenti, cartella, colonne_, righe_);
    }
    if (imposta)
        imposta(*pty);
    // The callbacks hold the bridge, never this object, so that a late one finds nothing freed.
    pty->SetDati([ponte = ponte_](FONDA::FPty&, const char* dati, int numero) {
        if (ponte->chiusura || !ponte->ricevuti)
            return;
        const InRichiamo dentro(ponte.get());
        ponte->ricevuti(dati, numero);
    });
    pty->SetFinito([ponte = ponte_, motivo = std::move(motivo)](FONDA::FPty& finito) {
        if (ponte->chiusura || !ponte->chiuso)
            return;
        const QString perche = motivo(finito);
        const InRichiamo dentro(ponte.get());
        ponte->chiuso(perche);
    });
    {
        std::lock_guard guardia(lock_);
        pty_ = pty;
    }
    if (pty->Avvia())
        return true;
    std::lock_guard guardia(lock_);
    errore_ = nonParte + pty->Motivo();
    pty_.reset(); // never started: released at once
    return false;
}

void TrasportoFiglio::Chiudi()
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
    // One pseudo-terminal per opening; an earlier release (a transport opened twice) is collected first.
    if (rilascio_.joinable() && rilascio_.get_id() != std::this_thread::get_id())
        rilascio_.join();
    else if (rilascio_.joinable())
        rilascio_.detach();
    rilascio_ = std::thread([pty = std::move(pty), nome = nomeRilascio_]() mutable {
        FONDA::FTools::NomeThread(nome);
        // Explicitly, not only by the release: a write still in progress may hold the last reference.
        pty->Ferma();
        pty->AttendiFine(FONDA::FPty::Grazia + 3000);
        pty->Chiudi();
        pty.reset();
    });
}

bool TrasportoFiglio::Invia(const char* dati, int numero)
{
    std::shared_ptr<FONDA::FPty> pty;
    {
        std::lock_guard guardia(lock_);
        pty = pty_;
    }
    return pty && pty->Scrivi(dati, numero);
}

void TrasportoFiglio::Ridimensiona(int colonne, int righe)
{
    std::lock_guard guardia(lock_);
    colonne_ = colonne;
    righe_ = righe;
    if (pty_)
        pty_->Ridimensiona(colonne, righe);
}

} // namespace Nivara
