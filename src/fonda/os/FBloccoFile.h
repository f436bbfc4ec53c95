#pragma once

#include <QString>

namespace FONDA {

// An exclusive lock on a file of the user, tried without waiting and held while the object lives; the
// system drops it when the process ends, however it ends. Children started later do not inherit it.
class FBloccoFile {
public:
    FBloccoFile() = default;
    ~FBloccoFile();
    FBloccoFile(FBloccoFile&& altro) noexcept;
    FBloccoFile& operator=(FBloccoFile&& altro) noexcept;
    FBloccoFile(const FBloccoFile&) = delete;
    FBloccoFile& operator=(const FBloccoFile&) = delete;

    enum class Esito { Preso, Occupato, Errore };
    // Opens (creating it, 0600) and locks the file; a link in its place, or a file that is not the user's,
    // is refused. With Errore, motivo says why: the system's reason, or that the file is not the user's.
    Esito Prova(const QString& percorso, QString& motivo);
    void Lascia();
    bool Preso() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace FONDA
