#include "assistant/register/FileConfigurazione.h"

#include "fonda/json/FJsonCommenti.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Nivara {

namespace {

[[noreturn]] void Fallisci(const QString& motivo)
{
    throw std::runtime_error(motivo.toUtf8().toStdString());
}

[[noreturn]] void FallisciSistema(const QString& cosa, int numero)
{
    Fallisci(cosa + QStringLiteral(": ") + qt_error_string(numero));
}

// Closes the descriptor when it goes; removes the file too unless it was kept.
class FileNuovo {
public:
    FileNuovo(QByteArray percorso, mode_t modo) : percorso_(std::move(percorso))
    {
        // Made here and now: a link or a file already there is never written through.
        fd_ = ::open(percorso_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        creato_ = fd_ >= 0;
        if (creato_ && ::fchmod(fd_, modo) != 0) {
            const int numero = errno;
            Scarta();
            errno = numero;
        }
    }
    ~FileNuovo() { Scarta(); }
    FileNuovo(const FileNuovo&) = delete;
    FileNuovo& operator=(const FileNuovo&) = delete;

    bool Aperto() const { return fd_ >= 0; }
    // Everything written and on the disk; false with errno set.
    bool Scrivi(const QByteArray& contenuto)
    {
        const char* dati = contenuto.constData();
        qsizetype resto = contenuto.size();
        while (resto > 0) {
            const ssize_t n = ::write(fd_, dati, static_cast<std::size_t>(resto));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            dati += n;
            resto -= n;
        }
        if (::fsync(fd_) != 0)
            return false;
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void Tieni() { tenuto_ = true; }

private:
    void Scarta()
    {
        if (fd_ >= 0)
            ::close(fd_);
        // Only what this object made: a file that was already there (a copy of the same second) stays.
        if (creato_ && !tenuto_)
            ::unlink(percorso_.constData());
        fd_ = -1;
        creato_ = false;
    }

    QByteArray percorso_;
    int fd_ = -1;
    bool creato_ = false;
    bool tenuto_ = false;
};

} // namespace

std::string FileConfigurazione::SenzaCommenti(const std::string& testo)
{
    return FONDA::FJsonCommenti::Cancella(testo);
}

nlohmann::ordered_json FileConfigurazione::Leggi(const QString& file)
{
    QFile sorgente(file);
    if (!sorgente.exists())
        return nlohmann::ordered_json::object();
    if (!sorgente.open(QIODevice::ReadOnly))
        Fallisci(sorgente.errorString());
    QByteArray byte = sorgente.readAll();
    if (sorgente.error() != QFileDevice::NoError)
        Fallisci(sorgente.errorString());
    if (byte.startsWith("\xEF\xBB\xBF"))
        byte.remove(0, 3);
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

    const QByteArray nome = QFile::encodeName(destinazione);
    struct stat stato {};
    const bool esiste = ::stat(nome.constData(), &stato) == 0;
    if (!esiste && errno != ENOENT)
        FallisciSistema(destinazione, errno);
    const mode_t modo = esiste ? (stato.st_mode & 07777) : 0600;

    QString copia;
    if (esiste) {
        QFile vecchio(destinazione);
        if (!vecchio.open(QIODevice::ReadOnly))
            Fallisci(destinazione + QStringLiteral(": ") + vecchio.errorString());
        const QByteArray prima = vecchio.readAll();
        if (vecchio.error() != QFileDevice::NoError)
            Fallisci(destinazione + QStringLiteral(": ") + vecchio.errorString());
        copia = info.fileName() + QStringLiteral(".bak-") + quando.toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const QString percorsoCopia = cartella + u'/' + copia;
        FileNuovo salvata(QFile::encodeName(percorsoCopia), modo);
        if (!salvata.Aperto())
            FallisciSistema(percorsoCopia, errno);
        if (!salvata.Scrivi(prima))
            FallisciSistema(percorsoCopia, errno);
        salvata.Tieni();
    }

    const QString temporaneo = destinazione + QStringLiteral(".tmp");
    const QByteArray nomeTemporaneo = QFile::encodeName(temporaneo);
    // What an interrupted earlier run left there goes (a link only as a link).
    if (::unlink(nomeTemporaneo.constData()) != 0 && errno != ENOENT)
        FallisciSistema(temporaneo, errno);
    FileNuovo nuovo(nomeTemporaneo, modo);
    if (!nuovo.Aperto())
        FallisciSistema(temporaneo, errno);
    if (!nuovo.Scrivi(contenuto))
        FallisciSistema(temporaneo, errno);
    if (::rename(nomeTemporaneo.constData(), nome.constData()) != 0)
        FallisciSistema(destinazione, errno);
    nuovo.Tieni();

    // The move itself on the disk too (best effort: not every file system lets a folder be synced).
    const int fdCartella = ::open(QFile::encodeName(cartella).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdCartella >= 0) {
        ::fsync(fdCartella);
        ::close(fdCartella);
    }
    return copia;
}

} // namespace Nivara
