#pragma once

#include <QByteArray>
#include <QString>

namespace Cantor::Client {

// The server's base address as the user wrote it: trimmed, without trailing "/", checked once.
class IndirizzoCantor {
public:
    explicit IndirizzoCantor(const QString& scritto);

    // The prefix of every request.
    const QString& Base() const { return base_; }
    // The same without a user name or password, for every text that may reach a log.
    const QString& Mostrata() const { return mostrata_; }

    bool Valido() const { return errore_.isEmpty(); }
    // Why the address cannot be used (Italian), empty when it can.
    const QString& Errore() const { return errore_; }

    // A token may travel only encrypted or without leaving this computer.
    bool ChiaveAmmessa() const { return sicuro_ || locale_; }

    // The encoded address of a path such as "/v1/stato".
    QByteArray Url(const QString& percorso) const;

    // The address with any "user:password@" of its authority removed; works on malformed text too.
    static QString SenzaCredenziali(const QString& indirizzo);
    // localhost, 127.0.0.0/8, ::1 (also written as an IPv4-mapped loopback).
    static bool HostLocale(const QString& host);

private:
    QString base_;
    QString mostrata_;
    QString errore_;
    bool sicuro_ = false;
    bool locale_ = false;
};

} // namespace Cantor::Client
