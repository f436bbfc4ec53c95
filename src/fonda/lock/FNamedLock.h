#pragma once

#include <QString>

namespace FONDA {

// A per-user, system-wide named lock, tried without waiting and released when
// the process ends (the kernel drops an flock with the last descriptor).
// The lock is a file "<name>.lock" in a folder only the user can use.
class FNamedLock {
public:
    FNamedLock() = default;
    ~FNamedLock();
    FNamedLock(FNamedLock&& other) noexcept;
    FNamedLock& operator=(FNamedLock&& other) noexcept;
    FNamedLock(const FNamedLock&) = delete;
    FNamedLock& operator=(const FNamedLock&) = delete;

    // Takes the lock "name" in folder without waiting. False when another holder
    // has it, or when the lock file cannot be used (Errore() says why).
    bool TryAcquire(const QString& folder, const QString& name);
    void Release();
    bool Held() const { return fd_ >= 0; }
    const QString& Errore() const { return errore_; }

    // The folder for per-user locks: XDG_RUNTIME_DIR when it is set and is a
    // directory owned by the user, else fallback.
    static QString RuntimeFolder(const QString& fallback);

private:
    int fd_ = -1;
    QString errore_;
};

} // namespace FONDA
