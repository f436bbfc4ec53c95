#pragma once

// Private to the program log: what its unhandled-error handlers share with the writer.

#include <atomic>

namespace FUI::Detail {

// Descriptor of the open log file, -1 when none; read by the fatal-signal handler.
extern std::atomic<int> LogFileDescriptor;

} // namespace FUI::Detail
