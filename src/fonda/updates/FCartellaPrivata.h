#pragma once

#include <QString>
#include <QStringList>

namespace FONDA {

// Folders that only the current user can enter and write (0700 on Linux and macOS), for files that are later
// trusted, such as downloaded installers. A folder that exists already must be a real folder of this user;
// its mode is narrowed to 0700.
class FCartellaPrivata {
public:
    FCartellaPrivata() = delete;

    // Makes genitore if needed (as an ordinary folder), then each of livelli below it as a private folder;
    // returns the innermost path. Fails with FFileException. Each level must be a plain name.
    static QString Crea(const QString& genitore, const QStringList& livelli);

    // name with every character that is not a letter, digit, ".", "-", "_" or "+" replaced by "_"; a name
    // that would be empty, "." or ".." becomes riserva.
    static QString NomeSicuro(const QString& nome, const QString& riserva);
};

} // namespace FONDA
