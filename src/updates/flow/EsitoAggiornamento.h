#pragma once

#include <QString>

namespace Nivara {

// How an update check ended. The names are shown as they are in the log and on the console.
enum class EsitoAggiornamento {
    Aggiornato = 0, // no newer version
    Disponibile = 1, // newer, installable, not downloaded yet
    Pronto = 2,      // downloaded and verified, ready to install
    SoloAvviso = 3,  // newer, but this build does not install it by itself
    Errore = 4,      // the check failed
};

QString NomeEsito(EsitoAggiornamento esito);

} // namespace Nivara
