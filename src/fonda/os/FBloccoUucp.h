#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace FONDA {

// The UUCP lock of a serial device, the convention the other serial programs honour: the file
// "LCK..<name>" (name: the base name of the device, links resolved) in the lock folder, holding the
// owner's PID as ten ASCII characters and a newline. A lock whose process is gone is taken over; the file
// goes with the object.
class FBloccoUucp {
public:
    ~FBloccoUucp(); // removes the file while it still holds this process's PID
    FBloccoUucp(const FBloccoUucp&) = delete;
    FBloccoUucp& operator=(const FBloccoUucp&) = delete;

    struct Esito {
        std::unique_ptr<FBloccoUucp> blocco; // the lock taken, or none
        std::int64_t occupante = 0;          // without a lock: the PID of the live process holding it, or 0
    };
    // Takes the lock of dispositivo in the first writable folder of cartelle. No folder writable (or the file
    // cannot be made there): no lock and no holder, so the device is opened without one.
    static Esito Prendi(const QString& dispositivo, const QStringList& cartelle);
    // Where the system keeps the locks: /run/lock, then /var/lock.
    static QStringList CartelleDiSerie();
    // "LCK.." + the base name of the device the name leads to.
    static QString NomeFile(const QString& dispositivo);
    // This process's PID in the lock's form: ten characters, right-aligned, and a newline.
    static QByteArray Testo(std::int64_t pid);

    const QString& Percorso() const { return percorso_; }

private:
    explicit FBloccoUucp(QString percorso) : percorso_(std::move(percorso)) {}

    QString percorso_;
};

} // namespace FONDA
