#pragma once

#include "fonda/os/FFileAccodato.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <system_error>

namespace FONDA {

// The file of a log: appended to, and rotated into numbered files when it grows. Used by one thread.
class FLogFile {
public:
    // What goes between the name and the number: '_' makes "log.txt" number 2 "log_2.txt", '.' makes
    // "nivara.log" number 2 "nivara.2.log" (a name without extension gets the number at its end).
    explicit FLogFile(QChar separator) : separator_(separator) {}

    // Opens the file for appending, making its folder; the one open before is closed. permissions are
    // those of a new file, less the umask. False with the system's reason.
    bool Open(const QString& path, unsigned permissions, std::error_code& error);
    bool IsOpen() const { return file_.Aperto(); }
    const QString& Path() const { return path_; }
    void Close() { file_.Chiudi(); }

    bool Write(const QByteArray& bytes) { return file_.Scrivi(bytes.constData(), bytes.size()); }
    std::int64_t Size() const { return file_.Dimensione(); }

    // The file becomes number 1, number 1 becomes 2 ..., keeping kept numbered files (none: the file is
    // just emptied), and a fresh file opens in its place. moved hears each rename made. False when the
    // fresh file did not open.
    bool Rotate(int kept, const std::function<void(const QString& from, const QString& to)>& moved = {});

    // The fatal-signal handler's last line goes to this file (see FFileAccodato::PerISegnali).
    void ForSignals() { file_.PerISegnali(); }

    QString NumberedName(int n) const;

private:
    QChar separator_;
    QString path_;
    unsigned permissions_ = 0600;
    FFileAccodato file_;
};

} // namespace FONDA
