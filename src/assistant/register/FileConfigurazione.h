#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>

namespace Nivara {

// A JSON configuration file of another program, edited without losing anything of it: read tolerantly, kept in
// a dated copy, and replaced whole or not at all. Failures throw std::runtime_error with the reason (UTF-8).
class FileConfigurazione {
public:
    FileConfigurazione() = delete;

    // The top-level object of the file, members in their order. Comments (// and /* */) and trailing commas
    // are accepted, as is a leading byte-order mark; a missing or empty file is an empty object.
    // Throws "il file non contiene un oggetto JSON" for any other top level, the parser's reason for text
    // that is not JSON, the file system's reason for a file that cannot be read.
    static nlohmann::ordered_json Leggi(const QString& file);

    // The text with comments and trailing commas blanked out (spaces, line ends kept), so that a strict
    // parser takes it and its positions stay those of the file. Strings are left as they are.
    static std::string SenzaCommenti(const std::string& testo);

    // Replaces the file with the content. A symbolic link is followed: the file it leads to is replaced, the
    // link stays. When that file exists it is first copied to its name + ".bak-" + quando as yyyyMMdd-HHmmss
    // (never over an existing copy: that fails). The content goes to the name + ".tmp", made afresh in the
    // same folder, then moved over the name; copy and new file keep the permissions of the old one (0600
    // when there was none). Returns the file name of the copy, empty when none was made. On failure the file
    // is as it was.
    static QString Sostituisci(const QString& file, const QByteArray& contenuto, const QDateTime& quando);

    // The file a path stands for once symbolic links are followed (the path itself when it is no link).
    static QString Destinazione(const QString& file);
};

} // namespace Nivara
