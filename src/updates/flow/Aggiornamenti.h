#pragma once

#include "fonda/updates/FAnnullamento.h"
#include "fonda/updates/FClienteWeb.h"
#include "updates/flow/AmbienteAggiornamenti.h"
#include "updates/flow/ControlloAggiornamenti.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace Nivara {

// The program's update flow: reads the maker's signed list, decides whether a newer version exists and whether
// this build installs it by itself, downloads and verifies the package, and starts the installer. Every check
// builds a new result and a new web client; only the verified package file is kept between checks. The object
// holds settings only and is copied freely.
class Aggiornamenti {
public:
    static constexpr const char* VariabileIndirizzo = "NIVARA_AGGIORNAMENTI";

    explicit Aggiornamenti(AmbienteAggiornamenti ambiente = AmbienteAggiornamenti::DiQuestaBuild());

    const AmbienteAggiornamenti& Ambiente() const { return ambiente_; }

    // "NIVARA_AGGIORNAMENTI" when set and not empty, else the list on the maker's site; empty when
    // SenzaSito says why there is none.
    static QUrl Indirizzo();
    // Why this build looks for no updates at all (built without the check, or without a maker's site and
    // no "NIVARA_AGGIORNAMENTI"), in the words the user reads; none when it looks for them.
    static std::optional<QString> SenzaSito();
    // The two reasons, decided from what the build and the environment say.
    static constexpr const char* TestoSenzaSito = "Questa build non ha un sito per gli aggiornamenti.";
    static constexpr const char* TestoDistribuzione =
        "In questa build gli aggiornamenti arrivano dalla distribuzione.";
    static std::optional<QString> SenzaSito(bool costruitaSenza, const QString& sito, const QString& variabile);
    QString Piattaforma() const { return ambiente_.Piattaforma; }
    QString CartellaProgramma() const { return ambiente_.CartellaProgramma; }
    std::optional<QString> NonInstallabile() const { return ambiente_.NonInstallabile; }
    // The program lies in the system's folder for programs of all users (compared ignoring case).
    bool PerTutti() const;

    // A web client for the update site: 600 s per request, the program's User-Agent.
    FONDA::FClienteWeb Http() const;

    // Never fails: every failure ends as Errore with a worded Messaggio.
    QFuture<ControlloAggiornamenti> Controlla(bool scarica, const FONDA::FAnnullamento& annullamento = {}) const;
    // Downloads and verifies the package of a Disponibile result (any other result comes back unchanged); a
    // package already downloaded and still matching is used again.
    QFuture<ControlloAggiornamenti> Scarica(ControlloAggiornamenti risultato,
                                            const FONDA::FAnnullamento& annullamento = {}) const;
    // The same on the calling thread.
    ControlloAggiornamenti ControllaOra(bool scarica, const FONDA::FAnnullamento& annullamento = {}) const;
    ControlloAggiornamenti ScaricaOra(ControlloAggiornamenti risultato,
                                      const FONDA::FAnnullamento& annullamento = {}) const;

    // Sets the result to Errore with the failure worded for the user (address: what was being fetched) and
    // logs the warning "aggiornamenti: " + the message.
    static ControlloAggiornamenti& Errore(ControlloAggiornamenti& risultato, std::exception_ptr errore,
                                          const QUrl& indirizzo);

    // Starts the installer of a Pronto result directly (no shell), in its own folder, with "--silenzioso",
    // "--avvia", "--aspetta" and this process's number, and "--tutti" when PerTutti. Right before, the file is
    // hashed again through the descriptor that then starts it; a file that no longer matches its package is
    // deleted and not started. False with errore set when nothing was started.
    bool AvviaInstallazione(const ControlloAggiornamenti& risultato, QString& errore) const;

private:
    ControlloAggiornamenti ControllaDa(const QUrl& indirizzo, bool scarica,
                                       const FONDA::FAnnullamento& annullamento) const;

    AmbienteAggiornamenti ambiente_;
};

} // namespace Nivara
