#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace FONDA {

// A file open for appending only, as a log writes it: every write goes to its end, even when another
// process writes there too. Not shared between threads.
class FFileAccodato {
public:
    FFileAccodato() = default;
    ~FFileAccodato();
    FFileAccodato(const FFileAccodato&) = delete;
    FFileAccodato& operator=(const FFileAccodato&) = delete;

    // Opens (creating it with permessi, less the umask) and closes the one open before; false with the
    // system's reason. An existing file of the user's that allows more than permessi is narrowed to them.
    bool Apri(const QString& percorso, unsigned permessi, std::error_code& errore);
    bool Aperto() const { return fd_ >= 0; }
    void Chiudi();

    // All of the bytes, again after an interruption; false when the file refused them.
    bool Scrivi(const char* dati, std::ptrdiff_t quanti);
    // The file's size now; -1 when unknown.
    std::int64_t Dimensione() const;

    // This file becomes the one ScriviDaSegnale writes to (one in the process: the latest asked), until
    // it is closed.
    void PerISegnali();
    // Async-signal-safe: appends to the file named by PerISegnali, if one is open.
    static void ScriviDaSegnale(const char* dati, std::ptrdiff_t quanti) noexcept;

private:
    int fd_ = -1;
};

} // namespace FONDA
