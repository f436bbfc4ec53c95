#include "fonda/os/FCartellaUtente.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace FONDA {

FCartellaUtente::Esame FCartellaUtente::Esamina(const QString& cartella, FIdUtente utente)
{
    Esame esame;
    struct stat info {};
    // lstat: a link planted in place of the folder is refused rather than followed.
    if (::lstat(QFile::encodeName(cartella).constData(), &info) != 0) {
        esame.errore = errno;
        esame.stato = esame.errore == ENOENT ? Stato::Manca : Stato::Illeggibile;
        return esame;
    }
    esame.proprietario = info.st_uid;
    esame.permessi = info.st_mode & 07777;
    if (S_ISLNK(info.st_mode))
        esame.stato = Stato::Collegamento;
    else if (!S_ISDIR(info.st_mode))
        esame.stato = Stato::NonCartella;
    else if (info.st_uid != utente)
        esame.stato = Stato::AltroUtente;
    else if ((info.st_mode & 077) != 0)
        esame.stato = Stato::Aperta;
    else
        esame.stato = Stato::Privata;
    return esame;
}

int FCartellaUtente::Crea(const QString& cartella)
{
    if (::mkdir(QFile::encodeName(cartella).constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

int FCartellaUtente::Restringi(const QString& cartella)
{
    return ::chmod(QFile::encodeName(cartella).constData(), 0700) == 0 ? 0 : errno;
}

} // namespace FONDA
