#pragma once

#include <QByteArray>
#include <QString>

struct evp_pkey_st;

namespace Nivara::Test {

// A signing key made fresh for the test run, never stored: it signs update lists the way the maker's tool
// does (ECDSA with SHA-256, r||s in Base64).
class ChiaveProva {
public:
    explicit ChiaveProva(const char* curva = "P-256");
    ~ChiaveProva();
    ChiaveProva(const ChiaveProva&) = delete;
    ChiaveProva& operator=(const ChiaveProva&) = delete;

    // Base64 of the DER SubjectPublicKeyInfo.
    QString Pubblica() const;
    // The signature as OpenSSL writes it (DER) and in the r||s form of the ".sig" files.
    QByteArray FirmaDer(const QByteArray& dati) const;
    QByteArray FirmaP1363(const QByteArray& dati) const;
    QString Firma(const QByteArray& dati) const { return QString::fromLatin1(FirmaP1363(dati).toBase64()); }
    // The private key as a PEM text, for the maker's signing script.
    QByteArray PrivataPem() const;

private:
    evp_pkey_st* chiave_;
    int lato_; // bytes of r and of s
};

} // namespace Nivara::Test
