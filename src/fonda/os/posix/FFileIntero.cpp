#include "fonda/os/FFileIntero.h"
#include "fonda/os/FErroriSistema.h"

#include "fonda/os/FDescrittore.h"
#include "fonda/os/posix/FPosix.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FONDA {

namespace {

std::error_code Codice(int numero)
{
    return {numero, std::system_category()};
}

FFileIntero::Errore Guasto(FFileIntero::Passo passo, const QString& percorso, int numero)
{
    return {passo, percorso, Codice(numero)};
}

// Opens the file and writes it whole; nothing is removed here on failure.
std::optional<FFileIntero::Errore> ScriviIn(const QString& percorso, const QByteArray& byte, int flag,
                                            std::optional<unsigned> permessi)
{
    const QByteArray nome = QFile::encodeName(percorso);
    // Made private first: the bits asked for come after, by fchmod, which the umask does not narrow.
    FDescrittore fd(::open(nome.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | flag, permessi ? 0600 : 0666));
    if (!fd)
        return Guasto(FFileIntero::Passo::Creazione, percorso, errno);
    if ((permessi && ::fchmod(fd.Get(), static_cast<mode_t>(*permessi)) != 0) ||
        !Posix::ScriviTutto(fd.Get(), byte.constData(), byte.size()) || ::fsync(fd.Get()) != 0) {
        const int numero = errno;
        return Guasto(FFileIntero::Passo::Scrittura, percorso, numero);
    }
    if (!fd.Chiudi())
        return Guasto(FFileIntero::Passo::Scrittura, percorso, errno);
    return std::nullopt;
}

} // namespace

std::optional<FFileIntero::Errore> FFileIntero::Sostituisci(const QString& percorso, const QByteArray& byte,
                                                            const Opzioni& opzioni)
{
    const QString temporaneo = percorso + QStringLiteral(".tmp");
    const QByteArray nomeTemporaneo = QFile::encodeName(temporaneo);
    std::optional<unsigned> permessi = opzioni.Permessi;
    if (!permessi) {
        const Stato vecchio = StatoDi(percorso);
        permessi = vecchio.Regolare ? std::optional<unsigned>(vecchio.Permessi) : opzioni.SenzaVecchio;
    }

    // A ".tmp" left by a crash is stale: start from nothing, so that neither its permissions nor a link in
    // its place carry over.
    if (::unlink(nomeTemporaneo.constData()) != 0 && errno != ENOENT)
        return Guasto(Passo::Rimozione, temporaneo, errno);
    if (auto errore = ScriviIn(temporaneo, byte, O_EXCL | O_NOFOLLOW, permessi)) {
        ::unlink(nomeTemporaneo.constData());
        return errore;
    }
    if (::rename(nomeTemporaneo.constData(), QFile::encodeName(percorso).constData()) != 0) {
        const int numero = errno;
        ::unlink(nomeTemporaneo.constData());
        return Guasto(Passo::Rinomina, percorso, numero);
    }

    // The rename itself is durable only once the folder is flushed; some file systems refuse to flush a
    // folder, and the data is safe either way.
    const FDescrittore cartella(
        ::open(QFile::encodeName(QFileInfo(percorso).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (cartella)
        ::fsync(cartella.Get());
    return std::nullopt;
}

std::optional<FFileIntero::Errore> FFileIntero::Scrivi(const QString& percorso, const QByteArray& byte, Modo modo,
                                                       unsigned permessi)
{
    if (modo == Modo::Sovrascrivi)
        return ScriviIn(percorso, byte, O_TRUNC, permessi);
    auto errore = ScriviIn(percorso, byte, O_EXCL | O_NOFOLLOW, permessi);
    // Only what was made here goes: a file that was already there made the creation fail, and stays.
    if (errore && errore->Fallito != Passo::Creazione)
        ::unlink(QFile::encodeName(percorso).constData());
    return errore;
}

FFileIntero::Stato FFileIntero::StatoDi(const QString& percorso)
{
    Stato stato;
    struct stat info {};
    if (::stat(QFile::encodeName(percorso).constData(), &info) != 0) {
        if (errno != ENOENT)
            stato.Errore = Codice(errno);
        return stato;
    }
    stato.Esiste = true;
    stato.Regolare = S_ISREG(info.st_mode);
    stato.Permessi = info.st_mode & 07777;
    return stato;
}

FFileIntero::Lettura FFileIntero::Leggi(const QString& percorso)
{
    Lettura lettura;
    const QByteArray nome = QFile::encodeName(percorso);
    FDescrittore fd;
    do {
        // Non-blocking, so that a pipe in the file's place cannot stall the reader.
        fd.Reimposta(::open(nome.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    } while (!fd && errno == EINTR);
    if (!fd) {
        // Missing, also behind a dangling link or under a path part that is no folder.
        if (errno == ENOENT || errno == ENOTDIR)
            lettura.Risultato = Esito::Manca;
        else
            lettura.Codice = Codice(errno);
        return lettura;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        lettura.Codice = Codice(errno);
        return lettura;
    }
    if (S_ISDIR(info.st_mode)) {
        lettura.Codice = Codice(EISDIR);
        return lettura;
    }
    if (!S_ISREG(info.st_mode)) {
        lettura.Risultato = Esito::NonRegolare;
        return lettura;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t letti = ::read(fd.Get(), buffer, sizeof buffer);
        if (letti < 0) {
            if (errno == EINTR)
                continue;
            lettura.Codice = Codice(errno);
            lettura.Byte.clear();
            return lettura;
        }
        if (letti == 0)
            break;
        lettura.Byte.append(buffer, letti);
    }
    lettura.Risultato = Esito::Letto;
    return lettura;
}

std::error_code FFileIntero::SuDisco(QFileDevice& file)
{
    if (!file.flush())
        return Codice(EIO);
    const int fd = file.handle();
    if (fd < 0)
        return Codice(EBADF);
    if (::fsync(fd) != 0)
        return Codice(errno);
    return {};
}

QString FFileIntero::Motivo(const std::error_code& codice)
{
    return FErroriSistema::Testo(codice.value());
}

} // namespace FONDA
