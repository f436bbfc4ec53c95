/*
 * Builds a new list at each call that pairs the stored mode values with their Italian labels, from
 * most to least automatic.
 */
#include "updates/flow/ModiAggiornamento.h"

namespace Nivara {

QList<ModoAggiornamento> ModiAggiornamento::Tutti()
{
    return {
        {Automatico, QStringLiteral("Automatico: all'avvio controlla, scarica e chiede se installare")},
        {Avvisa, QStringLiteral("Avvisa soltanto: all'avvio dice se c'e' una versione nuova")},
        {Mano, QStringLiteral("Solo a mano: all'avvio niente (menu ? > Cerca aggiornamenti)")},
    };
}

} // namespace Nivara
