/*
 * Gives the outcome of a check its fixed name for log and console, which is not translated.
 */
#include "updates/flow/EsitoAggiornamento.h"

namespace Nivara {

QString NomeEsito(EsitoAggiornamento esito)
{
    switch (esito) {
    case EsitoAggiornamento::Aggiornato: return QStringLiteral("Aggiornato");
    case EsitoAggiornamento::Disponibile: return QStringLiteral("Disponibile");
    case EsitoAggiornamento::Pronto: return QStringLiteral("Pronto");
    case EsitoAggiornamento::SoloAvviso: return QStringLiteral("SoloAvviso");
    case EsitoAggiornamento::Errore: return QStringLiteral("Errore");
    }
    // Reached only by a value outside the enumeration, which is shown as its number, for example
    // "7".
    return QString::number(static_cast<int>(esito));
}

} // namespace Nivara
