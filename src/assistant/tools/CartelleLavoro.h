#pragma once

#include <QString>

#include <optional>

namespace FONDA {
class FSettings;
}

namespace Nivara {

// The folders the program writes the user's files into, and the one the assistant may read and write files
// in. The assistant's file tools take paths from outside: every such path goes through Consentito, which
// resolves it (relative paths inside the folder, "..", symbolic links) before anything is opened, so that a
// path cannot reach outside the folder the user allowed.
class CartelleLavoro {
public:
    CartelleLavoro() = delete;

    // "registro.cartella": where session logs are written; when missing, a "NIVARA" folder in the user's
    // documents folder.
    static QString Registri(FONDA::FSettings& settings);
    // "assistente.cartella": the folder the assistant's file tools may use; when missing, Registri.
    static QString Assistente(FONDA::FSettings& settings);
    // The default of Registri, for the settings window.
    static QString RegistriPredefinita();

    struct Esito {
        // The absolute, resolved path when allowed.
        std::optional<QString> Percorso;
        // Why not, in Italian, naming the allowed folder.
        QString Errore;
    };
    // Resolves percorso (relative: inside cartella) and allows it only inside cartella, the folder itself
    // excluded unless cartellaAmmessa. The folder is created when missing. Missing files are fine (a file
    // about to be written); their nearest existing parent is what is resolved.
    static Esito Consentito(const QString& cartella, const QString& percorso, bool cartellaAmmessa = false);
};

} // namespace Nivara
