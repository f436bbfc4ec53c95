#pragma once

#include "fonda/os/FBloccoFile.h"

#include <QString>

namespace FONDA {

// A per-user, system-wide named lock, tried without waiting and released when
// the process ends (the kernel drops an flock with the last descriptor).
// The lock is a file "<name>.lock" in a folder only the user can use.
class FNamedLock {
public:
    FNamedLock() = default;

    // Takes the lock "name" in folder without waiting. False when another holder
    // has it, or when the lock file cannot be used (Errore() says why).
    bool TryAcquire(const QString& folder, const QString& name);
    void Release();
    bool Held() const { return lock_.Preso(); }
    const QString& Errore() const { return errore_; }

    // The folder for per-user locks: XDG_RUNTIME_DIR when it is set and is a
    // directory owned by the user, else fallback.
    static QString RuntimeFolder(const QString& fallback);

private:
    FBloccoFile lock_;
    QString errore_;
};

} // namespace FONDA
