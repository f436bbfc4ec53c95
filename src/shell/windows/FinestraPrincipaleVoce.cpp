// The main window's settings window and its voice: the Voice menu, the voice given to the sessions, and
// the voice client started with the window and stopped when it closes.
#include "shell/windows/FinestraPrincipale.h"

#include "fonda/settings/FSettings.h"
#include "fui/kit/FAva.h"
#include "fui/log/FLog.h"
#include "shell/session/SessioneTerminale.h"
#include "shell/windows/FinestraImpostazioni.h"
#include "shell/windows/VoceSessione.h"
#include "terminal/view/FTerminaleVista.h"
#include "voice/features/Voce.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <exception>
#include <mutex>

namespace Nivara {

namespace {
const char* const kChiave = "nivaraChiave";
const char* const kPredefinito = "nivaraPredefinito";
} // namespace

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

void FinestraPrincipale::VociImpostazioni(QMenu* file, QAction* prima)
{
    QAction* voce = Comando(file, QStringLiteral("_Impostazioni…"), [this] { Impostazioni(); });
    file->removeAction(voce);
    file->insertSeparator(prima);
    file->insertAction(prima, voce);
}

void FinestraPrincipale::CostruisciMenuVoce(QAction* prima)
{
    menuVoce_ = new QMenu(FUI::FAva::Mnemonic(QStringLiteral("V_oce")), this);
    menuVoce_->setObjectName(QStringLiteral("MenuVoce"));
    statoVoce_ = menuVoce_->addAction(QString());
    statoVoce_->setObjectName(QStringLiteral("StatoVoce"));
    statoVoce_->setEnabled(false);
    menuVoce_->addSeparator();
    ComandoMostrato(menuVoce_, QStringLiteral("_Leggi la selezione (o lo schermo)"), QStringLiteral("F7"),
                    [this] { ConAttiva([](SessioneTerminale& s) { s.LeggiSelezione(); }); });
    zitto_ = ComandoTasto(menuVoce_, QStringLiteral("_Zitto"), QStringLiteral("Shift+F7"), [] { Voce::Zitto(); });
    Comando(menuVoce_, QStringLiteral("_Detta: tieni premuto F8 (il testo va al terminale)"), {})->setEnabled(false);
    menuVoce_->addSeparator();
    const auto opzione = [this](const QString& testo, const Voce::Impostazione& i) {
        return Opzione(menuVoce_, testo, i.Chiave, i.Predefinito);
    };
    opzioniVoce_ = {
        opzione(QStringLiteral("Leggi le _righe ricevute"), Voce::LeggiRigheRicevute),
        opzione(QStringLiteral("_Avvisi vocali"), Voce::AvvisiVocali),
        opzione(QStringLiteral("_Invio dopo la dettatura"), Voce::InvioDopoDettatura),
    };
    menuVoce_->addSeparator();
    Comando(menuVoce_, QStringLiteral("_Impostazioni CANTOR…"), [this] { Impostazioni(); });
    barraMenu_->insertMenu(prima, menuVoce_);
    // Shown once a voice client exists (AggiornaVoce).
    menuVoce_->menuAction()->setVisible(false);
    zitto_->setEnabled(false);
}

QAction* FinestraPrincipale::Opzione(QMenu* menu, const QString& testo, const QString& chiave, bool predefinito)
{
    QAction* voce = Comando(menu, testo, {});
    voce->setCheckable(true);
    voce->setProperty(kChiave, chiave);
    voce->setProperty(kPredefinito, predefinito);
    voce->setChecked(settings_.GetBool(chiave, predefinito));
    connect(voce, &QAction::triggered, this, [this, chiave](bool acceso) {
        settings_.Change(chiave, acceso);
        Voce::RileggiImpostazioni();
    });
    return voce;
}

void FinestraPrincipale::AggiornaVoce()
{
    const bool attiva = Voce::Attiva() && !chiusura_;
    // The sessions ask for the voice at every use: one object while the client exists, none otherwise.
    if (attiva != (SessioneTerminale::Voce() != nullptr))
        SessioneTerminale::ImpostaVoce(attiva ? std::make_shared<VoceSessione>() : nullptr);
    if (!menuVoce_)
        return;
    menuVoce_->menuAction()->setVisible(attiva);
    // Without a client Shift+F7 goes on to the terminal like any other key.
    zitto_->setEnabled(attiva);
    statoVoce_->setText(Voce::Collegato() ? QStringLiteral("CANTOR collegato")
                                          : QStringLiteral("CANTOR non risponde (cantor serve?)"));
    // The settings window may have changed the switches.
    for (QAction* voce : opzioniVoce_)
        voce->setChecked(settings_.GetBool(voce->property(kChiave).toString(), voce->property(kPredefinito).toBool()));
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
            io->Fuoco(io->attiva_);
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
