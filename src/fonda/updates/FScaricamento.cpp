#include "fonda/updates/FScaricamento.h"

#include "fonda/os/FFileIntero.h"
#include "fonda/updates/FAsync.h"
#include "fonda/updates/FFileException.h"
#include "fonda/updates/FScaricamentoException.h"
#include "fonda/updates/FSha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <memory>
#include <system_error>

namespace FONDA {

namespace {

// Gives std::filesystem the same file name that QFile uses: wide characters on Windows, elsewhere
// the bytes QFile itself would encode.
std::filesystem::path Nativo(const QString& percorso)
{
#if defined(Q_OS_WIN)
    return std::filesystem::path(percorso.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(percorso).toStdString());
#endif
}

// What one download keeps while it runs; the destructor removes the temporary file unless it was moved into
// place, and never lets a failure of that removal hide the one that is being reported.
struct Stato {
    QString destinazione;
    QString temporaneo;
    QFile file;
    std::unique_ptr<FSha256> sha;
    // Used for progress reports only; the size checks work from byteAttesi.
    std::optional<qint64> totale;
    qint64 ricevuti = 0;
    // Set only after the rename has succeeded; until then the destructor treats the temporary file
    // as waste.
    bool fatto = false;

    ~Stato()
    {
        if (fatto)
            return;
        // Windows does not remove a file that is still open, so closing comes first.
        file.close();
        // The error_code form of remove reports instead of throwing; an exception leaving a
        // destructor during unwinding would end the program.
        std::error_code ignorato;
        std::filesystem::remove(Nativo(temporaneo), ignorato);
    }
};

[[noreturn]] void ErroreFile(const QString& cosa, const QString& percorso, const QString& perche)
{
    throw FFileException(cosa + QDir::toNativeSeparators(percorso) + QStringLiteral(": ") + perche);
}

} // namespace

QString FScaricamento::Scarica(const FClienteWeb& client, const QUrl& indirizzo, const QString& destinazione,
                               const std::optional<QString>& sha256Atteso, const Avanzamento& avanzamento,
                               const FAnnullamento& annullamento, std::optional<qint64> byteAttesi)
{
    const QString prefisso = QStringLiteral("scaricamento di ") + indirizzo.toString() + QStringLiteral(": ");
    if (destinazione.trimmed().isEmpty())
        throw FFileException(prefisso + QStringLiteral("manca il percorso di destinazione"));

    Stato s;
    s.destinazione = QDir::cleanPath(QFileInfo(destinazione).absoluteFilePath());
    s.temporaneo = s.destinazione + QStringLiteral(".parziale");
    const QString cartella = QFileInfo(s.destinazione).absolutePath();
    if (!QDir().mkpath(cartella))
        ErroreFile(QStringLiteral("non riesco a creare la cartella "), cartella, QStringLiteral("mkpath"));

    const FClienteWeb::Intestazioni intestazioni = [&](const FRispostaWeb& risposta) {
        if (risposta.Stato < 200 || risposta.Stato > 299)
            throw FScaricamentoException(prefisso + QStringLiteral("HTTP ") + QString::number(risposta.Stato) + u' '
                                             + risposta.Motivo,
                                         risposta.Stato);
        s.totale = risposta.Lunghezza ? risposta.Lunghezza : byteAttesi;
        if (byteAttesi && risposta.Lunghezza && *risposta.Lunghezza != *byteAttesi)
            throw FScaricamentoException(prefisso + QStringLiteral("il server annuncia ")
                                             + QString::number(*risposta.Lunghezza) + QStringLiteral(" byte invece di ")
                                             + QString::number(*byteAttesi),
                                         0);
        s.sha = std::make_unique<FSha256>();
        // A stale ".parziale" goes; NewOnly then refuses to write through anything put in its place.
        std::error_code ignorato;
        std::filesystem::remove(Nativo(s.temporaneo), ignorato);
        s.file.setFileName(s.temporaneo);
        if (!s.file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            ErroreFile(QStringLiteral("non riesco a creare "), s.temporaneo, s.file.errorString());
        if (avanzamento)
            avanzamento(0, s.totale);
    };

    const FClienteWeb::Pezzo pezzo = [&](const char* dati, qsizetype quanti) {
        s.ricevuti += quanti;
        if (byteAttesi && s.ricevuti > *byteAttesi)
            throw FScaricamentoException(prefisso + QStringLiteral("piu' grande dei ") + QString::number(*byteAttesi)
                                             + QStringLiteral(" byte attesi"),
                                         0);
        s.sha->Aggiungi(dati, quanti);
        if (s.file.write(dati, quanti) != quanti)
            ErroreFile(QStringLiteral("non riesco a scrivere "), s.temporaneo, s.file.errorString());
        annullamento.Verifica();
        if (avanzamento)
            avanzamento(s.ricevuti, s.totale);
    };

    client.Ricevi(indirizzo, annullamento, intestazioni, pezzo);
    annullamento.Verifica();

    // The file must be whole on disk before its name says it is the verified one.
    if (FFileIntero::SuDisco(s.file))
        ErroreFile(QStringLiteral("non riesco a scrivere "), s.temporaneo, QStringLiteral("fsync"));
    s.file.close();
    if (s.file.error() != QFileDevice::NoError)
        ErroreFile(QStringLiteral("non riesco a scrivere "), s.temporaneo, s.file.errorString());
    const QString calcolato = s.sha->Esadecimale();

    if (byteAttesi && s.ricevuti != *byteAttesi)
        throw FScaricamentoException(prefisso + QStringLiteral("arrivati ") + QString::number(s.ricevuti)
                                         + QStringLiteral(" byte invece di ") + QString::number(*byteAttesi),
                                     0);
    if (sha256Atteso) {
        const QString atteso = sha256Atteso->trimmed().toLower();
        if (calcolato != atteso)
            throw FScaricamentoException(prefisso + QStringLiteral("SHA-256 ") + calcolato
                                             + QStringLiteral(" invece di ") + atteso,
                                         0);
    }

    std::error_code errore;
    std::filesystem::rename(Nativo(s.temporaneo), Nativo(s.destinazione), errore);
    if (errore)
        ErroreFile(QStringLiteral("non riesco a mettere al suo posto "), s.destinazione,
                   QString::fromLocal8Bit(errore.message()));
    s.fatto = true;
    return calcolato;
}

QFuture<QString> FScaricamento::ScaricaAsync(const FClienteWeb& client, const QUrl& indirizzo,
                                             const QString& destinazione, const std::optional<QString>& sha256Atteso,
                                             const Avanzamento& avanzamento, const FAnnullamento& annullamento,
                                             std::optional<qint64> byteAttesi)
{
    // Captures by value, so the caller's arguments may go away before the work runs. Whatever the
    // copied avanzamento refers to must still outlive the download.
    return FAsync::Avvia([=] {
        return Scarica(client, indirizzo, destinazione, sha256Atteso, avanzamento, annullamento, byteAttesi);
    });
}

} // namespace FONDA
