#include "updates/flow/AvvioInstallatore.h"
#include "fonda/os/FErroriSistema.h"

#include "fonda/updates/FAggiornamento.h"
#include "fonda/updates/FFileException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#if defined(Q_OS_WIN)
#include <QProcess>
#else
#include "fonda/os/FFileTenuto.h"

#include <cstring>
#endif

namespace Nivara {

namespace {

QString Nativo(const QString& percorso)
{
    return QDir::toNativeSeparators(percorso);
}

// Compares what the held file is with what the package announced; the difference in words, or nothing.
std::optional<QString> Differenza(qint64 byte, const QString& sha256, qint64 byteAttesi, const QString& sha256Atteso)
{
    // The size is compared first, so a truncated file is reported by its byte counts, such as "900
    // byte invece di 1000", rather than by two long hashes.
    if (byte != byteAttesi)
        return QString::number(byte) + QStringLiteral(" byte invece di ") + QString::number(byteAttesi);
    // Only the expected hash is normalised: " AB12 " becomes "ab12". The computed one is compared
    // as it is, so it has to arrive in lowercase.
    const QString atteso = sha256Atteso.trimmed().toLower();
    if (sha256 != atteso)
        return QStringLiteral("SHA-256 ") + sha256 + QStringLiteral(" invece di ") + atteso;
    return std::nullopt;
}

QString Cambiato(const QString& percorso, const QString& differenza)
{
    return QStringLiteral("l'installatore ") + Nativo(percorso)
           + QStringLiteral(" non e' piu' quello verificato (") + differenza + QStringLiteral("): cancellato");
}

#if !defined(Q_OS_WIN)

QString ErroreDiSistema(int codice)
{
    return FONDA::FErroriSistema::Testo(codice);
}

#endif

} // namespace

std::optional<QString> AvvioInstallatore::Avvia(const QString& percorso, qint64 byteAttesi,
                                                const QString& sha256Atteso, const QStringList& argomenti)
{
    const QString cartella = QFileInfo(percorso).absolutePath();
#if defined(Q_OS_WIN)
    // Held open for reading while it starts: nobody writes it in between.
    QFile file(percorso);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("non riesco ad aprire l'installatore ") + Nativo(percorso) + QStringLiteral(": ")
               + file.errorString();
    QString sha;
    try {
        sha = FONDA::FAggiornamento::Sha256(file);
    } catch (const FONDA::FFileException& e) {
        return e.Messaggio();
    }
    if (const auto differenza = Differenza(file.size(), sha, byteAttesi, sha256Atteso)) {
        file.close();
        QFile::remove(percorso);
        return Cambiato(percorso, *differenza);
    }
    if (!QProcess::startDetached(percorso, argomenti, cartella))
        return QStringLiteral("l'installatore ") + Nativo(percorso) + QStringLiteral(" non parte");
    return std::nullopt;
#else
    const FONDA::FFileTenuto file(percorso);
    if (file.Errore() != 0)
        return QStringLiteral("non riesco ad aprire l'installatore ") + Nativo(percorso) + QStringLiteral(": ")
               + ErroreDiSistema(file.Errore());
    qint64 byte = 0;
    bool regolare = false;
    if (const int errore = file.Informazioni(&byte, &regolare))
        return QStringLiteral("non riesco a leggere l'installatore ") + Nativo(percorso) + QStringLiteral(": ")
               + ErroreDiSistema(errore);
    if (!regolare)
        return QStringLiteral("l'installatore ") + Nativo(percorso) + QStringLiteral(" non e' un file");

    QString sha;
    {
        QFile lettore;
        if (!file.Leggi(lettore))
            return QStringLiteral("non riesco a leggere l'installatore ") + Nativo(percorso)
                   + QStringLiteral(": ") + lettore.errorString();
        try {
            sha = FONDA::FAggiornamento::Sha256(lettore);
        } catch (const FONDA::FFileException& e) {
            return e.Messaggio();
        }
    }
    if (const auto differenza = Differenza(byte, sha, byteAttesi, sha256Atteso)) {
        FONDA::FFileTenuto::Cancella(percorso);
        return Cambiato(percorso, *differenza);
    }
    // Only this user may run it; a download arrives without the execute bit.
    if (const int errore = file.RendiEseguibile())
        return QStringLiteral("l'installatore ") + Nativo(percorso) + QStringLiteral(" non si rende eseguibile: ")
               + ErroreDiSistema(errore);
    if (const int errore = file.Avvia(argomenti, cartella))
        return QStringLiteral("l'installatore ") + Nativo(percorso) + QStringLiteral(" non parte: ")
               + ErroreDiSistema(errore);
    return std::nullopt;
#endif
}

} // namespace Nivara
