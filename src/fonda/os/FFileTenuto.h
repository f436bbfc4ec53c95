#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace FONDA {

// A file held open for reading (a link in its place is not followed) while it is checked and then started,
// so that what starts is what was checked.
class FFileTenuto {
public:
    explicit FFileTenuto(const QString& percorso);
    ~FFileTenuto();
    FFileTenuto(const FFileTenuto&) = delete;
    FFileTenuto& operator=(const FFileTenuto&) = delete;

    // 0 when open, else the error number of the opening.
    int Errore() const { return errore_; }
    // Its size and whether it is a regular file; 0 or the error number.
    int Informazioni(qint64* byte, bool* regolare) const;
    // Opens lettore on the same open file (lettore does not close it).
    bool Leggi(QFile& lettore) const;
    // Only its user may run it now; 0 or the error number.
    int RendiEseguibile() const;
    // Starts it directly (no shell) with argomenti, in cartella, in a process group of its own with the
    // common signals back to their defaults and none blocked, without waiting; where the system allows
    // (Linux), through this very open file rather than its name. 0 or the error number.
    int Avvia(const QStringList& argomenti, const QString& cartella) const;

    // Removes the file at percorso (the name, not what is held).
    static void Cancella(const QString& percorso);

private:
    QByteArray nome_;
    int fd_ = -1;
    int errore_ = 0;
};

} // namespace FONDA
