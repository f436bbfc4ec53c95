/*
 * Wraps one OpenSSL digest context: created ready for use, fed by Aggiungi, and closed by a single
 * call to Esadecimale.
 */
#include "fonda/updates/FSha256.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <stdexcept>

namespace FONDA {

FSha256::FSha256() : contesto_(EVP_MD_CTX_new())
{
    if (!contesto_ || EVP_DigestInit_ex(contesto_, EVP_sha256(), nullptr) != 1) {
        // The destructor does not run when a constructor throws, so the context is released here;
        // freeing null is harmless.
        EVP_MD_CTX_free(contesto_);
        throw std::runtime_error("SHA-256 non disponibile");
    }
}

FSha256::~FSha256()
{
    EVP_MD_CTX_free(contesto_);
}

void FSha256::Aggiungi(const char* dati, qsizetype quanti)
{
    if (quanti > 0 && EVP_DigestUpdate(contesto_, dati, static_cast<size_t>(quanti)) != 1)
        throw std::runtime_error("SHA-256 non riuscito");
}

QString FSha256::Esadecimale()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int lunghezza = 0;
    if (EVP_DigestFinal_ex(contesto_, digest, &lunghezza) != 1)
        throw std::runtime_error("SHA-256 non riuscito");
    // 32 digest bytes become 64 characters.
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(lunghezza)).toHex());
}

} // namespace FONDA
