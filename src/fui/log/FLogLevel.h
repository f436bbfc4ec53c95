#pragma once

namespace FUI {

// Lower is more severe; entries above FLog::Threshold are dropped at once.
enum class FLogLevel : int { Error = 0, Warning = 1, Info = 2, Debug = 3, Trace = 4 };

} // namespace FUI
