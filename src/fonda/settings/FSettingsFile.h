#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace FONDA {

// File access of the settings store: whole-file reads that tell "missing" from
// "unreadable", and writes that never leave a half-written settings file.
class FSettingsFile {
public:
    FSettingsFile() = delete;

    // The bytes of the file; none when it does not exist. Throws FSettingsReadError
    // when it exists but cannot be read (also when a folder stands in its place).
    static std::optional<QByteArray> Read(const QString& path);

    // Writes bytes to path + ".tmp", flushes it to disk, renames it over path and
    // flushes the folder: a crash leaves either the old or the new file. The new
    // file keeps the old one's permissions, or is readable by the user alone.
    // Throws std::runtime_error with the system's reason; the ".tmp" is removed then.
    static void Replace(const QString& path, const QByteArray& bytes);

    // Writes bytes to copyPath, the user's alone, replacing what is there (a link included) in one step as
    // Replace does. Throws std::runtime_error.
    static void Copy(const QString& copyPath, const QByteArray& bytes);
};

} // namespace FONDA
