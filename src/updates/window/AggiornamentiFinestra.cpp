#include "updates/window/AggiornamentiFinestra.h"

#include "fonda/settings/FSettings.h"
#include "fonda/updates/FAggiornamento.h"
#include "fui/dialogs/FDialog.h"
#include "fui/log/FLog.h"
#include "updates/flow/ModiAggiornamento.h"

#include <QDesktopServices>
#include <QFuture>
#include <QTimer>

#include <stdexcept>
#include <utility>

namespace Nivara {

namespace {

const QString Titolo = QStringLiteral("Aggiornamenti");

// A finished check or download; a failure that escaped it (there should be none) becomes Errore.
ControlloAggiornamenti Valore(QFuture<ControlloAggiornamenti>& futuro, const QUrl& indirizzo)
{
    try {
        // The future is already finished when a continuation receives it, so this does not wait;
        // it rethrows an exception stored in the future.
        return futuro.result();
    } catch (...) {
        ControlloAggiornamenti risultato;
        return Aggiornamenti::Errore(risultato, std::current_exception(), indirizzo);
    }
}

} // namespace

AggiornamentiFinestra::AggiornamentiFinestra(QWidget* finestra, FONDA::FSettings& settings,
                                             Aggiornamenti aggiornamenti, QObject* parent)
    : QObject(parent), finestra_(finestra), settings_(settings), aggiornamenti_(std::move(aggiornamenti))
{
    // Default actions, set as public members so that a caller can replace them after construction.
    ApriIndirizzo = [](const QUrl& indirizzo) { return QDesktopServices::openUrl(indirizzo); };
    ChiudiFinestra = [this] {
        // finestra_ is a QPointer and turns null when the window is destroyed, so a late call does
        // nothing.
        if (finestra_)
            finestra_->close();
    };
}

AggiornamentiFinestra::~AggiornamentiFinestra()
{
    // The same token goes to Controlla and Scarica, so one call covers both. Their continuations
    // use this object as context and are not run once it is gone.
    annullamento_.Annulla();
}

bool AggiornamentiFinestra::PianificaAllAvvio(int attesa)
{
    // Without a site there is nothing to ask, and no request leaves at start.
    if (Aggiornamenti::SenzaSito())
        return false;
    if (settings_.GetString(ModiAggiornamento::Chiave, ModiAggiornamento::Predefinito) == ModiAggiornamento::Mano)
        return false;
    QTimer::singleShot(attesa, this, [this] { CercaAggiornamenti(false); });
    return true;
}

void AggiornamentiFinestra::CercaAggiornamenti(bool manuale)
{
    if (inCorso_)
        return;
    if (const std::optional<QString> senza = Aggiornamenti::SenzaSito()) {
        if (manuale) {
            inCorso_ = true;
            QPointer<AggiornamentiFinestra> vivo(this);
            FUI::FDialog::Info(finestra_, *senza, Titolo).Then([vivo] {
                if (vivo)
                    vivo->Fine();
            });
        }
        return;
    }
    inCorso_ = true;
    const bool scarica = !manuale
                         && settings_.GetString(ModiAggiornamento::Chiave, ModiAggiornamento::Predefinito)
                                == ModiAggiornamento::Automatico;
    const QUrl indirizzo = Aggiornamenti::Indirizzo();
    QPointer<AggiornamentiFinestra> vivo(this);
    aggiornamenti_.Controlla(scarica, annullamento_)
        .then(this, [this, vivo, manuale, indirizzo](QFuture<ControlloAggiornamenti> futuro) {
            const ControlloAggiornamenti risultato = Valore(futuro, indirizzo);
            FUI::FLog::Info(QStringLiteral("aggiornamenti: ") + NomeEsito(risultato.Esito)
                            + (risultato.Versione.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" (sul sito ") + risultato.Versione + u')')
                            + (risultato.Messaggio.isEmpty() ? QString() : QStringLiteral(": ") + risultato.Messaggio));
            Mostra(risultato, manuale).Then([vivo] {
                if (vivo)
                    vivo->Fine();
            });
        });
}

// Picks the dialog for an outcome and returns an operation that completes when the user is done
// with it, including an install that follows. Unrequested checks stay silent for Aggiornato and
// Errore, where an operation already done is returned so that the caller still reaches Fine.
FUI::FAsync<void> AggiornamentiFinestra::Mostra(const ControlloAggiornamenti& risultato, bool manuale)
{
    const QString questa = aggiornamenti_.Ambiente().VersioneProgramma;
    const QString note = risultato.Note.isEmpty() ? QString() : QStringLiteral("\n\n") + risultato.Note;
    const QString testa = QStringLiteral("C'e' NIVARA ") + risultato.Versione + QStringLiteral(" (questo e' il ")
                          + questa + QStringLiteral(").");
    // The callbacks below hold copies of this operation and complete it through them, while the
    // caller waits on the one returned. A callback path that did not complete it would leave
    // inCorso_ set.
    FUI::FAsync<void> fatto;
    QPointer<AggiornamentiFinestra> vivo(this);
    try {
        switch (risultato.Esito) {
        case EsitoAggiornamento::Aggiornato:
            if (!manuale)
                return FUI::FAsync<void>::Done();
            return FUI::FDialog::Info(finestra_, QStringLiteral("NIVARA ") + questa
                                                     + QStringLiteral(" e' l'ultima versione."),
                                      Titolo);
        case EsitoAggiornamento::Errore:
            if (!manuale)
                return FUI::FAsync<void>::Done();
            return FUI::FDialog::Warning(
                finestra_, QStringLiteral("Non riesco a cercare gli aggiornamenti: ") + risultato.Messaggio, Titolo);
        case EsitoAggiornamento::SoloAvviso:
            FUI::FDialog::Choose(finestra_, FUI::FDialogKind::Info, Titolo,
                                 testa + note + QStringLiteral("\n\n") + risultato.Messaggio + u'.',
                                 {QStringLiteral("Chiudi"), QStringLiteral("Apri la pagina Download")})
                .Then([vivo, fatto](int scelta) {
                    // The answer is the button's index: 0 is "Chiudi" and 1 opens the page. Any
                    // other answer just ends the flow.
                    if (vivo && scelta == 1) {
                        const QUrl pagina = FONDA::FAggiornamento::PaginaDownload();
                        // An emptied function and a failed opening are treated alike: a log line,
                        // with no further dialog.
                        if (!vivo->ApriIndirizzo || !vivo->ApriIndirizzo(pagina))
                            FUI::FLog::Warning(QStringLiteral("aggiornamenti: la pagina ") + pagina.toString()
                                               + QStringLiteral(" non si apre"));
                    }
                    fatto.Complete();
                });
            return fatto;
        case EsitoAggiornamento::Disponibile:
        case EsitoAggiornamento::Pronto: {
            // Both outcomes ask the same question and take the same path; only the button tells
            // whether a download is still to come.
            const bool pronto = risultato.Esito == EsitoAggiornamento::Pronto;
            FUI::FDialog::Choose(
                finestra_, FUI::FDialogKind::Question, Titolo,
                testa + note
                    + QStringLiteral(
                        "\n\nNIVARA si chiude (le connessioni aperte si chiudono), si aggiorna e riparte."),
                {QStringLiteral("Piu' tardi"),
                 pronto ? QStringLiteral("Installa e riavvia") : QStringLiteral("Scarica, installa e riavvia")})
                .Then([vivo, fatto, risultato](int scelta) {
                    // Putting the update off, or losing this object while the dialog was open,
                    // completes the operation without installing.
                    if (!vivo || scelta != 1) {
                        fatto.Complete();
                        return;
                    }
                    // The round ends only when the install has ended, so its completion is passed
                    // on to the outer operation.
                    vivo->Installa(risultato).Then([fatto] { fatto.Complete(); });
                });
            return fatto;
        }
        }
    } catch (const std::logic_error& e) {
        // The window is not shown (any more): nobody to ask.
        FUI::FLog::Warning(QStringLiteral("aggiornamenti: ") + QString::fromUtf8(e.what()));
    }
    // Reached after the exception above; an operation already done lets the check end normally.
    return FUI::FAsync<void>::Done();
}

// Downloads, starts the installer and closes the window, in that order, so the program keeps
// running if an earlier step fails. A Pronto result passes through Scarica unchanged and goes
// straight on to the start.
FUI::FAsync<void> AggiornamentiFinestra::Installa(const ControlloAggiornamenti& risultato)
{
    FUI::FAsync<void> fatto;
    // Without a window there is no title to change and nothing to close, so nothing is downloaded
    // or started.
    if (!finestra_) {
        fatto.Complete();
        return fatto;
    }
    QString vecchio = finestra_->windowTitle();
    if (vecchio.isEmpty())
        vecchio = QStringLiteral("NIVARA");
    // This text is also the marker for later: the old title returns only if the window still shows
    // exactly this one.
    const QString scarico = QStringLiteral("NIVARA - scarico l'aggiornamento ") + risultato.Versione + QChar(0x2026);
    finestra_->setWindowTitle(scarico);

    // Used only to word a failure; a result without a package gives an empty address.
    const QUrl indirizzo = risultato.Pacchetto ? risultato.Pacchetto->Indirizzo : QUrl();
    aggiornamenti_.Scarica(risultato, annullamento_)
        .then(this, [this, fatto, vecchio, scarico, indirizzo](QFuture<ControlloAggiornamenti> futuro) {
            const ControlloAggiornamenti scaricato = Valore(futuro, indirizzo);
            // Put back unless the window has meanwhile chosen a title of its own.
            if (finestra_ && finestra_->windowTitle() == scarico)
                finestra_->setWindowTitle(vecchio);
            // A failed or cancelled download arrives as an outcome other than Pronto, and the
            // installer is not touched.
            if (scaricato.Esito != EsitoAggiornamento::Pronto) {
                Avvisa(QStringLiteral("Aggiornamento non scaricato: ") + scaricato.Messaggio).Then([fatto] {
                    fatto.Complete();
                });
                return;
            }
            QString errore;
            // On failure the window stays open, and the operation completes only after the warning
            // has been dismissed.
            if (!aggiornamenti_.AvviaInstallazione(scaricato, errore)) {
                Avvisa(QStringLiteral("L'installatore non parte: ") + errore).Then([fatto] { fatto.Complete(); });
                return;
            }
            // The installer waits for this process to end; closing the main window ends it. That may also
            // take this object with it.
            const auto chiudi = ChiudiFinestra;
            // The local copy keeps the function alive even if closing destroys this object and its
            // member. From here on no member may be used, only the captured operation.
            if (chiudi)
                chiudi();
            fatto.Complete();
        });
    return fatto;
}

// Shows a warning, or only logs the text when the dialog refuses with a logic_error. In both cases
// the returned operation completes, so Installa can finish.
FUI::FAsync<void> AggiornamentiFinestra::Avvisa(const QString& testo)
{
    try {
        return FUI::FDialog::Warning(finestra_, testo, Titolo);
    } catch (const std::logic_error&) {
        FUI::FLog::Warning(QStringLiteral("aggiornamenti: ") + testo);
    }
    return FUI::FAsync<void>::Done();
}

void AggiornamentiFinestra::Fine()
{
    // Cleared before the signal, so that a slot connected to Concluso can start the next check at
    // once.
    inCorso_ = false;
    emit Concluso();
}

} // namespace Nivara
