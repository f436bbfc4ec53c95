#pragma once

#include <QString>

#include <stdexcept>

namespace FONDA {

// A web request that got no successful reply: Stato is the reply's status code, or 0 when the site could not
// be reached at all (name, connection, TLS, redirects).
class FRichiestaWebException : public std::runtime_error {
public:
    FRichiestaWebException(const QString& messaggio, int stato)
        : std::runtime_error(messaggio.toStdString()), stato_(stato)
    {
    }

    QString Messaggio() const { return QString::fromUtf8(what()); }
    int Stato() const { return stato_; }

private:
    int stato_;
};

} // namespace FONDA
