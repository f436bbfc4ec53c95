#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace FONDA {

// A failure of the update system (a list that does not verify or cannot be read, a package that is not the
// one announced); Interna keeps the failure that led to it, when there is one.
class FAggiornamentoException : public std::runtime_error {
public:
    explicit FAggiornamentoException(const QString& messaggio, std::exception_ptr interna = nullptr)
        : std::runtime_error(messaggio.toStdString()), interna_(std::move(interna))
    {
    }

    QString Messaggio() const { return QString::fromUtf8(what()); }
    std::exception_ptr Interna() const { return interna_; }

private:
    std::exception_ptr interna_;
};

} // namespace FONDA
