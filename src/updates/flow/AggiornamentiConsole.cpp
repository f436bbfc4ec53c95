#include "updates/flow/AggiornamentiConsole.h"

#include <QStringList>

namespace Nivara {

int AggiornamentiConsole::Esegui(bool scarica)
{
    return Esegui(Aggiornamenti(), scarica);
}

int AggiornamentiConsole::Esegui(const Aggiornamenti& aggiornamenti, bool scarica, std::FILE* uscita)
{
    if (const std::optional<QString> senza = Aggiornamenti::SenzaSito()) {
        const QByteArray riga = (*senza + u'\n').toUtf8();
        std::fwrite(riga.constData(), 1, static_cast<size_t>(riga.size()), uscita);
        std::fflush(uscita);
        return 1;
    }
    const QUrl indirizzo = Aggiornamenti::Indirizzo();
    const ControlloAggiornamenti risultato = aggiornamenti.Controlla(scarica).result();
    const QByteArray righe = Righe(aggiornamenti, indirizzo, risultato);
    std::fwrite(righe.constData(), 1, static_cast<size_t>(righe.size()), uscita);
    std::fflush(uscita);
    return Uscita(risultato);
}

QByteArray AggiornamentiConsole::Righe(const Aggiornamenti& aggiornamenti, const QUrl& indirizzo,
                                       const ControlloAggiornamenti& risultato)
{
    QStringList righe;
    righe << QStringLiteral("NIVARA ") + aggiornamenti.Ambiente().VersioneProgramma + u' '
                 + aggiornamenti.Piattaforma() + QStringLiteral(", elenco ") + indirizzo.toString();
    righe << QStringLiteral("esito: ") + NomeEsito(risultato.Esito)
                 + (risultato.Versione.isEmpty() ? QString() : QStringLiteral(", sul sito ") + risultato.Versione);
    if (!risultato.Messaggio.isEmpty())
        righe << QStringLiteral("messaggio: ") + risultato.Messaggio;
    if (!risultato.Installatore.isEmpty())
        righe << QStringLiteral("installatore: ") + risultato.Installatore;
    return (righe.join(u'\n') + u'\n').toUtf8();
}

int AggiornamentiConsole::Uscita(const ControlloAggiornamenti& risultato)
{
    // Disponibile and SoloAvviso also give 0: a newer version counts as a successful check, and a
    // script must read the "esito: " line to notice it.
    return risultato.Esito == EsitoAggiornamento::Errore ? 1 : 0;
}

} // namespace Nivara
