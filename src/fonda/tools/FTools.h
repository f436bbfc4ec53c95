#pragma once

#include <QString>

namespace FONDA {

// Small number-to-text helpers of the base library.
class FTools {
public:
    FTools() = delete;

    // "Inf", "NaN", "MaxValue", "MinValue", or the shortest text that reads back as the same value,
    // always with "." as the decimal mark.
    static QString Double_to_string(double value);
};

} // namespace FONDA
