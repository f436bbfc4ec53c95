#pragma once

#include <utility>

namespace FONDA {

// Owns one descriptor of this platform (a file, a pipe's end, a socket) and closes it exactly once: when
// released, replaced or moved over. The one owner of a descriptor, below and above this folder.
class FDescrittore {
public:
    FDescrittore() noexcept = default;
    explicit FDescrittore(int fd) noexcept : fd_(fd) {}
    ~FDescrittore() { Chiudi(); }

    FDescrittore(FDescrittore&& altro) noexcept : fd_(altro.Rilascia()) {}
    FDescrittore& operator=(FDescrittore&& altro) noexcept
    {
        if (this != &altro)
            Reimposta(altro.Rilascia());
        return *this;
    }
    FDescrittore(const FDescrittore&) = delete;
    FDescrittore& operator=(const FDescrittore&) = delete;

    int Get() const noexcept { return fd_; }
    bool Valido() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return Valido(); }

    // Gives the descriptor up without closing it.
    int Rilascia() noexcept { return std::exchange(fd_, -1); }
    // Closes the one held (if any) and holds fd instead.
    void Reimposta(int fd = -1) noexcept;
    // Closes now; false when close reported an error (a write-back failure on some file systems).
    bool Chiudi() noexcept;

private:
    int fd_ = -1;
};

} // namespace FONDA
