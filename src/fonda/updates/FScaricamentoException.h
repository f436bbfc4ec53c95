#pragma once

#include <QString>

#include <stdexcept>

namespace FONDA {

// A download that failed or did not match what was announced. Stato is the web server's status code when the
// server refused, 0 when the bytes themselves were wrong.
class FScaricamentoException : public std::runtime_error {
public:
    FScaricamentoException(const QString& messaggio, int stato)
        : std::runtime_error(messaggio.toStdString()), stato_(stato)
    {
    }

    QString Messaggio() const { return QString::fromUtf8(what()); }
    int Stato() const { return stato_; }

private:
    int stato_;
};

} // namespace FONDA
