#pragma once

#include "fonda/updates/FPacchettoAggiornamento.h"
#include "updates/flow/EsitoAggiornamento.h"

#include <QString>

#include <optional>

namespace Nivara {

// The result of one update check, carried on through the download and the installer's start.
struct ControlloAggiornamenti {
    QString Versione;     // the version on the site as FVersione writes it; empty when the list was not read
    QString Note;         // the list's Italian notes
    QString Messaggio;    // for the user: the failure, or why the update is only announced
    QString Installatore; // the downloaded, verified package
    std::optional<FONDA::FPacchettoAggiornamento> Pacchetto; // the package for this platform
    EsitoAggiornamento Esito = EsitoAggiornamento::Aggiornato;
};

} // namespace Nivara
