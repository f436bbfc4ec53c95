#include "fonda/settings/FSettingsFile.h"

#include "fonda/os/FFileIntero.h"
#include "fonda/settings/FSettingsReadError.h"

#include <stdexcept>

namespace FONDA {

namespace {

[[noreturn]] void Fail(const FFileIntero::Errore& error)
{
    const QString reason = FFileIntero::Motivo(error.Codice);
    switch (error.Fallito) {
    case FFileIntero::Passo::Rimozione:
        throw std::runtime_error(("cannot remove " + error.Percorso + ": " + reason).toStdString());
    case FFileIntero::Passo::Creazione:
        throw std::runtime_error(("cannot create " + error.Percorso + ": " + reason).toStdString());
    case FFileIntero::Passo::Scrittura:
        throw std::runtime_error(("cannot write " + error.Percorso + ": " + reason).toStdString());
    case FFileIntero::Passo::Rinomina:
        break;
    }
    throw std::runtime_error(
        ("cannot rename " + error.Percorso + ".tmp to " + error.Percorso + ": " + reason).toStdString());
}

} // namespace

std::optional<QByteArray> FSettingsFile::Read(const QString& path)
{
    FFileIntero::Lettura read = FFileIntero::Leggi(path);
    switch (read.Risultato) {
    case FFileIntero::Esito::Letto:
        return std::move(read.Byte);
    case FFileIntero::Esito::Manca:
        // Missing (also behind a dangling link, or under a path part that is no folder): the first save makes it.
        return std::nullopt;
    case FFileIntero::Esito::NonRegolare:
        throw FSettingsReadError("cannot read the settings " + path + ": not a regular file");
    case FFileIntero::Esito::Errore:
        break;
    }
    throw FSettingsReadError("cannot read the settings " + path + ": " + FFileIntero::Motivo(read.Codice));
}

void FSettingsFile::Replace(const QString& path, const QByteArray& bytes)
{
    // The new file keeps the old one's permissions, or is the user's alone.
    if (const auto error = FFileIntero::Sostituisci(path, bytes))
        Fail(*error);
}

void FSettingsFile::Copy(const QString& copyPath, const QByteArray& bytes)
{
    // Made afresh beside and renamed over: a link planted at copyPath is replaced, never written through.
    FFileIntero::Opzioni options;
    // The damaged copy holds what the settings held: the user's alone, whatever the original allowed.
    options.Permessi = 0600u;
    if (const auto error = FFileIntero::Sostituisci(copyPath, bytes, options))
        Fail(*error);
}

} // namespace FONDA
