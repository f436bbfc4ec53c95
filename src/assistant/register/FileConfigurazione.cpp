#include "assistant/register/FileConfigurazione.h"
#include "fonda/os/FErroriSistema.h"

#include "fonda/json/FJsonCommenti.h"
#include "fonda/os/FFileIntero.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace Nivara {

namespace {

using FONDA::FFileIntero;

[[noreturn]] void Fallisci(const QString& motivo)
{
    throw std::runtime_error(motivo.toUtf8().toStdString());
}

[[noreturn]] void FallisciSistema(const QString& cosa, const std::error_code& errore)
{
    Fallisci(cosa + QStringLiteral(": ") + FONDA::FErroriSistema::Testo(errore.value()));
}


} // namespace

std::string FileConfigurazione::SenzaCommenti(const std::string& testo)
{
    return FONDA::FJsonCommenti::Cancella(testo);
}

nlohmann::ordered_json FileConfigurazione::Leggi(const QString& file)
{
    QFile sorgente(file);
    // A missing file is not a failure: the caller gets an empty object to fill, and Sostituisci
    // creates the file later.
    if (!sorgente.exists())
        return nlohmann::ordered_json::object();
    if (!sorgente.open(QIODevice::ReadOnly))
        Fallisci(sorgente.errorString());
    QByteArray byte = sorgente.readAll();
    // readAll returns what it got even when reading broke off, so the error is checked separately;
    // a cut file must not pass for the whole one.
    if (sorgente.error() != QFileDevice::NoError)
        Fallisci(sorgente.errorString());
    if (byte.startsWith("\xEF\xBB\xBF"))
        byte.remove(0, 3);
    // Just blanks count as empty. A file holding nothing but comments gets past this test and is
    // refused by the parser.
    if (byte.trimmed().isEmpty())
        return nlohmann::ordered_json::object();

    nlohmann::ordered_json documento;
    try {
        documento = nlohmann::ordered_json::parse(SenzaCommenti(byte.toStdString()));
    } catch (const nlohmann::json::exception& guasto) {
        Fallisci(QString::fromUtf8(guasto.what()));
    }
    if (!documento.is_object())
        Fallisci(QStringLiteral("il file non contiene un oggetto JSON"));
    return documento;
}

QString FileConfigurazione::Destinazione(const QString& file)
{
    QString percorso = QFileInfo(file).absoluteFilePath();
    // A loop of links ends here too: the system then refuses the path with its own reason.
    for (int passi = 0; passi < 40; ++passi) {
        // One link per pass: for a link to a link to a file, the third pass finds the file and
        // stops.
        const QFileInfo info(percorso);
        if (!info.isSymLink())
            break;
        percorso = info.symLinkTarget();
    }
    return percorso;
}

QString FileConfigurazione::Sostituisci(const QString& file, const QByteArray& contenuto, const QDateTime& quando)
{
    const QString destinazione = Destinazione(file);
    const QFileInfo info(destinazione);
    const QString cartella = info.absolutePath();
    std::error_code errore;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(cartella).toStdString()), errore);
    if (errore)
        Fallisci(QStringLiteral("cartella «%1» non creata: %2").arg(cartella, QString::fromLocal8Bit(errore.message())));

    const FFileIntero::Stato stato = FFileIntero::StatoDi(destinazione);
    if (!stato.Esiste && stato.Errore)
        FallisciSistema(destinazione, stato.Errore);
    const unsigned modo = stato.Esiste ? stato.Permessi : 0600u;

    QString copia;
    if (stato.Esiste) {
        QFile vecchio(destinazione);
        if (!vecchio.open(QIODevice::ReadOnly))
            Fallisci(destinazione + QStringLiteral(": ") + vecchio.errorString());
        const QByteArray prima = vecchio.readAll();
        if (vecchio.error() != QFileDevice::NoError)
            Fallisci(destinazione + QStringLiteral(": ") + vecchio.errorString());
        copia = info.fileName() + QStringLiteral(".bak-") + quando.toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // Made here and now: a link or a file already there (a copy of the same second) is never written
        // through, and stays.
        if (const auto guasto = FFileIntero::Scrivi(cartella + u'/' + copia, prima, FFileIntero::Modo::SoloNuovo, modo))
            FallisciSistema(guasto->Percorso, guasto->Codice);
    }

    // A ".tmp" an interrupted earlier run left goes (a link only as a link); the new one is made afresh.
    FFileIntero::Opzioni opzioni;
    opzioni.Permessi = modo;
    if (const auto guasto = FFileIntero::Sostituisci(destinazione, contenuto, opzioni))
        FallisciSistema(guasto->Percorso, guasto->Codice);
    return copia;
}

} // namespace Nivara
