#pragma once

#include <cstddef>

// Private to the POSIX implementations of this folder.
namespace FONDA::Posix {

// Writes all of the bytes, again after an interruption; false with errno set on failure. Async-signal-safe.
bool ScriviTutto(int fd, const char* dati, std::ptrdiff_t quanti) noexcept;

} // namespace FONDA::Posix
