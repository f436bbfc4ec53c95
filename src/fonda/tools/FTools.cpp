#include "fonda/tools/FTools.h"

#include "fonda/os/FThread.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace FONDA {

QString FTools::Double_to_string(double value)
{
    if (std::isinf(value))
        return QStringLiteral("Inf");
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (value == std::numeric_limits<double>::max())
        return QStringLiteral("MaxValue");
    if (value == std::numeric_limits<double>::lowest())
        return QStringLiteral("MinValue");

    // Shortest round-trip digits; the layout then follows the usual general format: plain decimals while the
    // exponent is from -4 to 14, else d.dddE+XX.
    char buffer[64];
    // The scientific form comes first because its exponent picks the layout: 1500 gives "1.5e+03",
    // exponent 3, so plain "1500"; 1e15 gives "1e+15" and ends as "1E+15".
    const auto scientific = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (scientific.ec != std::errc())
        return QStringLiteral("NaN");
    const std::string text(buffer, scientific.ptr);
    const std::size_t e = text.find('e');
    const int exponent = std::atoi(text.c_str() + e + 1);
    if (exponent > -5 && exponent < 15) {
        const auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        return QString::fromLatin1(buffer, fixed.ptr - buffer);
    }
    // The sign is written separately, so the magnitude is padded to two digits without it: -5
    // becomes "E-05".
    const int magnitude = std::abs(exponent);
    std::string result = text.substr(0, e) + (exponent < 0 ? "E-" : "E+") + (magnitude < 10 ? "0" : "") +
                         std::to_string(magnitude);
    return QString::fromLatin1(result.c_str());
}

void FTools::NomeThread(const char* nome)
{
    FThread::Nome(nome);
}

} // namespace FONDA
