#pragma once

#include <QString>

struct evp_md_ctx_st;

namespace FONDA {

// A running SHA-256 (OpenSSL), fed block by block while the bytes stream past.
class FSha256 {
public:
    FSha256();
    ~FSha256();
    FSha256(const FSha256&) = delete;
    FSha256& operator=(const FSha256&) = delete;

    void Aggiungi(const char* dati, qsizetype quanti);

    // The digest as 64 lower-case hexadecimal characters; the object takes no more bytes afterwards.
    QString Esadecimale();

private:
    evp_md_ctx_st* contesto_;
};

} // namespace FONDA
