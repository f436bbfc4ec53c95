// The main window's settings window and its voice: the Voice menu, the voice given to the sessions, and
// the voice client started with the window and stopped when it closes.
#include "shell/windows/FinestraPrincipale.h"

#include "fonda/settings/FSettings.h"
#include "fui/log/FLog.h"
#include "shell/sessionview/SessioneTerminale.h"
#include "shell/windows/FinestraImpostazioni.h"
#include "shell/windows/VoceSessione.h"
#include "voice/features/Voce.h"

#include <QAction>
#include <QPointer>

#include <exception>
#include <mutex>

namespace Nivara {

// The voice reports changes on its own threads, at any moment, also while the window is being destroyed:
// the report reaches the window only through here, and only while the window has not let go.
struct FinestraPrincipale::InoltroVoce {
    std::mutex Blocco;
    FinestraPrincipale* Finestra = nullptr;
    bool InAttesa = false; // one update posted and not yet run: more reports add nothing

    static void Avvisa(const std::shared_ptr<InoltroVoce>& inoltro)
    {
        std::lock_guard guardia(inoltro->Blocco);
        if (!inoltro->Finestra || inoltro->InAttesa)
            return;
        inoltro->InAttesa = true;
        // Posted to the window: dropped with it if it goes first.
        QMetaObject::invokeMethod(
            inoltro->Finestra,
            [inoltro] {
                FinestraPrincipale* finestra = nullptr;
                {
                    std::lock_guard guardia(inoltro->Blocco);
                    inoltro->InAttesa = false; // before reading the state, so that a later change posts again
                    finestra = inoltro->Finestra;
                }
                if (finestra)
                    finestra->AggiornaVoce();
            },
            Qt::QueuedConnection);
    }

    void Spegni()
    {
        std::lock_guard guardia(Blocco);
        Finestra = nullptr;
    }
};

void FinestraPrincipale::AggiornaVoce()
{
    const bool attiva = Voce::Attiva() && !chiusura_;
    // The sessions ask for the voice at every use: one object while the client exists, none otherwise.
    if (attiva != (SessioneTerminale::Voce() != nullptr))
        SessioneTerminale::ImpostaVoce(attiva ? std::make_shared<VoceSessione>() : nullptr);
    voceAttiva_ = attiva;
    if (!menuVoce_)
        return;
    statoVoce_->setText(Voce::Collegato() ? QStringLiteral("CANTOR collegato")
                                          : QStringLiteral("CANTOR non risponde (cantor serve?)"));
    // The menu and Shift+F7 follow the client; the settings window may have changed the switches.
    tabella_.Segna();
}

void FinestraPrincipale::Impostazioni()
{
    QPointer<FinestraPrincipale> io(this);
    try {
        FinestraImpostazioni::Apri(this, settings_).Then([io](bool salvato) {
            if (!io || io->chiusura_)
                return;
            if (salvato) {
                Voce::Configura(io->settings_);
                FUI::FLog::Info(QStringLiteral("impostazioni salvate"));
                io->AggiornaVoce();
            }
            io->Fuoco(io->Attiva());
        });
    } catch (const std::exception& errore) {
        FUI::FLog::Warning(QStringLiteral("impostazioni: ") + QString::fromUtf8(errore.what()));
    }
}

void FinestraPrincipale::AvviaVoce()
{
    inoltroVoce_ = std::make_shared<InoltroVoce>();
    inoltroVoce_->Finestra = this;
    std::weak_ptr<InoltroVoce> debole = inoltroVoce_;
    iscrizioneVoce_ = Voce::IscriviCambiata([debole] {
        if (const auto inoltro = debole.lock())
            InoltroVoce::Avvisa(inoltro);
    });
    Voce::Configura(settings_);
    // At once as well, so that the window opens with the menu and the sessions' voice already right.
    AggiornaVoce();
}

void FinestraPrincipale::FermaVoce()
{
    if (inoltroVoce_) {
        inoltroVoce_->Spegni();
        Voce::DisiscriviCambiata(iscrizioneVoce_);
        inoltroVoce_.reset();
        Voce::Ferma();
    }
    SessioneTerminale::ImpostaVoce(nullptr);
}

} // namespace Nivara
