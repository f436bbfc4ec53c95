#include "voice/features/ChiaveCantor.h"

#include "fonda/settings/FSettings.h"
#include "fui/log/FLog.h"
#include "voice/features/ArchivioChiavi.h"

#include <exception>

namespace Nivara {

namespace {

const QString& Servizio()
{
    static const QString servizio = QStringLiteral("nivara");
    return servizio;
}

const QString& Chiave()
{
    static const QString chiave = QStringLiteral("cantor.chiave");
    return chiave;
}

// Drops the key from the settings file and writes the file now, so that the token leaves the disk at once.
void TogliDalFile(FONDA::FSettings& settings)
{
    settings.Remove(Chiave());
    try {
        settings.Save();
    } catch (const std::exception& errore) {
        FUI::FLog::Warning(QStringLiteral("impostazioni non salvate dopo aver tolto la chiave di CANTOR: ")
                           + QString::fromUtf8(errore.what()));
    }
}

} // namespace

ChiaveCantor::Esito ChiaveCantor::Leggi(FONDA::FSettings& settings)
{
    Esito esito;
    // Contains first: the getter would otherwise write an empty default back into the file.
    if (settings.Contains(Chiave())) {
        const QString nelFile = settings.GetString(Chiave(), QString()).trimmed();
        if (nelFile.isEmpty()) {
            // An empty value holds no secret and must not delete the stored token.
            TogliDalFile(settings);
        } else {
            // The file's value is used in any case; it leaves the file only once it is safely in the store,
            // so that a missing store never loses the user's token.
            esito.Chiave = nelFile;
            if (const std::optional<QString> errore = Scrivi(nelFile)) {
                esito.Errore = *errore;
                FUI::FLog::Warning(QStringLiteral("chiave di CANTOR lasciata in ") + settings.Path()
                                   + QStringLiteral(": non si sposta nell'archivio delle credenziali (") + *errore
                                   + u')');
            } else {
                TogliDalFile(settings);
                FUI::FLog::Info(QStringLiteral("chiave di CANTOR spostata nell'archivio delle credenziali"));
            }
            return esito;
        }
    }

    const ArchivioChiavi::Risposta risposta = ArchivioChiavi::Leggi(Servizio(), Chiave());
    if (risposta.Riuscita) {
        esito.Chiave = risposta.Valore;
    } else if (!risposta.Assente) {
        esito.Errore = QStringLiteral("chiave di CANTOR non letta: ") + risposta.Errore;
        FUI::FLog::Warning(*esito.Errore);
    }
    return esito;
}

std::optional<QString> ChiaveCantor::Scrivi(const QString& chiave)
{
    const QString testo = chiave.trimmed();
    const ArchivioChiavi::Risposta risposta = testo.isEmpty() ? ArchivioChiavi::Cancella(Servizio(), Chiave())
                                                              : ArchivioChiavi::Scrivi(Servizio(), Chiave(), testo);
    if (risposta.Riuscita)
        return std::nullopt;
    return (testo.isEmpty() ? QStringLiteral("chiave di CANTOR non cancellata: ")
                            : QStringLiteral("chiave di CANTOR non conservata: "))
           + risposta.Errore;
}

} // namespace Nivara
