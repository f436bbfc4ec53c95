#include "fonda/os/FBloccoFile.h"
#include "fonda/os/FErroriSistema.h"

#include "fonda/os/FDescrittore.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FONDA {

FBloccoFile::~FBloccoFile()
{
    Lascia();
}

FBloccoFile::FBloccoFile(FBloccoFile&& altro) noexcept : fd_(std::exchange(altro.fd_, -1)) {}

FBloccoFile& FBloccoFile::operator=(FBloccoFile&& altro) noexcept
{
    if (this != &altro) {
        Lascia();
        fd_ = std::exchange(altro.fd_, -1);
    }
    return *this;
}

FBloccoFile::Esito FBloccoFile::Prova(const QString& percorso, QString& motivo)
{
    Lascia();
    motivo.clear();
    const QByteArray nome = percorso.toLocal8Bit();
    // O_NOFOLLOW: a planted symbolic link must not make us create or lock another file.
    // O_CLOEXEC: children (ssh, shells) must not inherit the lock and keep it after we end.
    FDescrittore fd(::open(nome.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        motivo = FErroriSistema::Testo(errno);
        return Esito::Errore;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        motivo = QStringLiteral("non e' un file dell'utente");
        return Esito::Errore;
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return Esito::Occupato;
        motivo = FErroriSistema::Testo(errno);
        return Esito::Errore;
    }
    fd_ = fd.Rilascia();
    return Esito::Preso;
}

void FBloccoFile::Lascia()
{
    FDescrittore(std::exchange(fd_, -1)).Chiudi();
}

} // namespace FONDA
