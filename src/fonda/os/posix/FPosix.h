#pragma once

#include <cstddef>

#include <spawn.h>

// Private to the POSIX implementations of this folder.
namespace FONDA::Posix {

// Writes all of the bytes, again after an interruption; false with errno set on failure. Async-signal-safe.
bool ScriviTutto(int fd, const char* dati, std::ptrdiff_t quanti) noexcept;

// A pipe whose ends children do not inherit and whose reads and writes never wait; false with errno set and
// fd left at -1 on failure. macOS has no pipe2: there the flags follow at once, so a child started by another
// thread in between may inherit the ends.
bool ApriPipe(int fd[2]) noexcept;

// A child started with these attributes leads a process group of its own (a Ctrl+C or hang-up meant for
// this program does not reach it) with no signal blocked and the common ones at their defaults (those this
// process blocks or ignores are not passed on). 0 or the error number.
int GruppoProprio(posix_spawnattr_t& attributi) noexcept;

} // namespace FONDA::Posix
