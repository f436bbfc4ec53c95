#pragma once

#include <QString>

#include <stdexcept>

namespace FONDA {

// A file or folder that could not be created, read, written or moved into place.
class FFileException : public std::runtime_error {
public:
    explicit FFileException(const QString& messaggio) : std::runtime_error(messaggio.toStdString()) {}

    QString Messaggio() const { return QString::fromUtf8(what()); }
};

} // namespace FONDA
