#pragma once

#include <QString>

#include <optional>

namespace FONDA {
class FSettings;
}

namespace Nivara {

// The voice server's token ("cantor.chiave") in the platform's credential store (Secret Service on Linux),
// never in the settings file. A value an older settings file still holds is moved to the store on first
// read (the key removed and the file saved). Without a credential store the token is not kept at all:
// Scrivi writes it nowhere, and a value found in the file is used for the run but stays there (with a
// warning in the log) until a store takes it, so that it is never lost. The token itself is never logged.
// Blocking calls from any thread: they wait for the store (ArchivioChiavi::Limite, 10 s, at most).
class ChiaveCantor {
public:
    struct Esito {
        QString Chiave;         // empty when none is stored or the store failed
        std::optional<QString> Errore; // Italian text when the store could not be reached
    };

    // The stored token; moves a value found in the settings file first.
    static Esito Leggi(FONDA::FSettings& settings);
    // Stores the token (empty deletes it). The Italian error when it could not be stored; nothing is then
    // written anywhere.
    static std::optional<QString> Scrivi(const QString& chiave);
};

} // namespace Nivara
