#pragma once

#include <QString>

#include <stdexcept>

namespace FONDA {

// A reply that began but broke off (the connection closed in the middle of the body) or grew past what the
// caller accepts. Unlike FRichiestaWebException the site was reached.
class FRispostaInterrottaException : public std::runtime_error {
public:
    explicit FRispostaInterrottaException(const QString& messaggio) : std::runtime_error(messaggio.toStdString())
    {
    }

    QString Messaggio() const { return QString::fromUtf8(what()); }
};

} // namespace FONDA
