#include "fonda/lock/FNamedLock.h"

#include "fonda/os/FCartellaUtente.h"
#include "fonda/os/FIdentita.h"

#include <QDir>

#include <cstdlib>

namespace FONDA {

bool FNamedLock::TryAcquire(const QString& folder, const QString& name)
{
    Release();
    errore_.clear();
    const QString path = QDir(folder).filePath(name + ".lock");
    QString reason;
    switch (lock_.Prova(path, reason)) {
    case FBloccoFile::Esito::Preso:
        return true;
    case FBloccoFile::Esito::Occupato:
        return false;
    case FBloccoFile::Esito::Errore:
        break;
    }
    errore_ = path + ": " + reason;
    return false;
}

void FNamedLock::Release()
{
    lock_.Lascia();
}

QString FNamedLock::RuntimeFolder(const QString& fallback)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime
        && FCartellaUtente::Esamina(QString::fromLocal8Bit(runtime), FIdentita::IdUtente()).stato
               == FCartellaUtente::Stato::Privata)
        return QString::fromLocal8Bit(runtime);
    return fallback;
}

} // namespace FONDA
