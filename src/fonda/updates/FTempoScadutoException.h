#pragma once

#include <QString>

#include <stdexcept>

namespace FONDA {

// A web request that did not complete within the client's time limit.
class FTempoScadutoException : public std::runtime_error {
public:
    explicit FTempoScadutoException(const QString& messaggio) : std::runtime_error(messaggio.toStdString()) {}

    QString Messaggio() const { return QString::fromUtf8(what()); }
};

} // namespace FONDA
