/*
 * Wraps an elliptic-curve key made by OpenSSL for the tests and gives out its public half, its
 * private half and signatures. A signature is first made in DER and then, where needed, unpacked
 * into two numbers of fixed width. The key handle belongs to the object from construction to
 * destruction, and the methods only read it.
 */
#include "ChiaveProva.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <stdexcept>

namespace Nivara::Test {

ChiaveProva::ChiaveProva(const char* curva)
    : chiave_(EVP_EC_gen(curva)), lato_(std::strcmp(curva, "P-384") == 0 ? 48 : 32)
{
    // On failure the handle is null and the destructor does not run, so nothing has to be freed
    // before the throw.
    if (!chiave_)
        throw std::runtime_error("EVP_EC_gen");
}

ChiaveProva::~ChiaveProva()
{
    EVP_PKEY_free(chiave_);
}

QString ChiaveProva::Pubblica() const
{
    unsigned char* der = nullptr;
    // With a null pointer passed in, OpenSSL allocates the buffer itself, so it must be freed here
    // once the bytes are copied.
    const int n = i2d_PUBKEY(chiave_, &der);
    const QByteArray byte(reinterpret_cast<const char*>(der), n);
    OPENSSL_free(der);
    return QString::fromLatin1(byte.toBase64());
}

QByteArray ChiaveProva::PrivataPem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    QByteArray pem;
    if (bio && PEM_write_bio_PrivateKey(bio, chiave_, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char* dati = nullptr;
        const long n = BIO_get_mem_data(bio, &dati);
        // The pointer leads into memory owned by the BIO, so the text is copied before BIO_free.
        pem = QByteArray(dati, static_cast<qsizetype>(n));
    }
    BIO_free(bio);
    return pem;
}

QByteArray ChiaveProva::FirmaDer(const QByteArray& dati) const
{
    EVP_MD_CTX* contesto = EVP_MD_CTX_new();
    size_t lunghezza = 0;
    QByteArray firma;
    // The first EVP_DigestSign has no output buffer and only reports the largest possible size;
    // the second one signs.
    if (EVP_DigestSignInit(contesto, nullptr, EVP_sha256(), nullptr, chiave_) == 1
        && EVP_DigestSign(contesto, nullptr, &lunghezza, reinterpret_cast<const unsigned char*>(dati.constData()),
                          static_cast<size_t>(dati.size()))
               == 1) {
        firma.resize(static_cast<qsizetype>(lunghezza));
        EVP_DigestSign(contesto, reinterpret_cast<unsigned char*>(firma.data()), &lunghezza,
                       reinterpret_cast<const unsigned char*>(dati.constData()), static_cast<size_t>(dati.size()));
        // A DER signature varies in length, so the buffer is cut to what was really written.
        firma.resize(static_cast<qsizetype>(lunghezza));
    }
    EVP_MD_CTX_free(contesto);
    return firma;
}

QByteArray ChiaveProva::FirmaP1363(const QByteArray& dati) const
{
    const QByteArray der = FirmaDer(dati);
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    ECDSA_SIG* firma = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
    if (!firma)
        throw std::runtime_error("d2i_ECDSA_SIG");
    QByteArray rs(2 * lato_, '\0');
    auto* uscita = reinterpret_cast<unsigned char*>(rs.data());
    // Padding on the left with zeros keeps r and s at lato_ bytes each, for P-256 32 + 32 = 64,
    // even when a number has leading zero bytes.
    BN_bn2binpad(ECDSA_SIG_get0_r(firma), uscita, lato_);
    BN_bn2binpad(ECDSA_SIG_get0_s(firma), uscita + lato_, lato_);
    ECDSA_SIG_free(firma);
    return rs;
}

} // namespace Nivara::Test
