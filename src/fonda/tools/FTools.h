#pragma once

#include <QString>

namespace FONDA {

// Small helpers of the base library.
class FTools {
public:
    FTools() = delete;

    // "Inf", "NaN", "MaxValue", "MinValue", or the shortest text that reads back as the same value,
    // always with "." as the decimal mark.
    static QString Double_to_string(double value);

    // Names the calling thread (at most 15 characters show), as debuggers and top -H list it.
    static void NomeThread(const char* nome);
};

} // namespace FONDA
