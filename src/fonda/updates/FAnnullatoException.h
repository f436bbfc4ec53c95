#pragma once

#include <QString>

#include <stdexcept>

namespace FONDA {

// The operation was cancelled through its FAnnullamento.
class FAnnullatoException : public std::runtime_error {
public:
    FAnnullatoException() : std::runtime_error("operazione annullata") {}

    QString Messaggio() const { return QString::fromUtf8(what()); }
};

} // namespace FONDA
