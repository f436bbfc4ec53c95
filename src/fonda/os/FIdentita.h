#pragma once

#include <QString>

#include <cstdint>

namespace FONDA {

// The number of a user of this system, as the system gives it.
using FIdUtente = std::uint32_t;

// Who this process runs as. Safe to ask from any thread.
class FIdentita {
public:
    FIdentita() = delete;

    // The effective user.
    static FIdUtente IdUtente();
    // The login name of the effective user, or its number when it has none.
    static QString NomeUtente();
    // The login shell of the effective user in the password database; empty when it names none.
    static QString ShellDiAccesso();
    // This process.
    static std::int64_t IdProcesso();
};

} // namespace FONDA
