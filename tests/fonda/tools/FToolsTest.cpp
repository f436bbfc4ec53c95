/*
 * Pins down the text form of doubles. A table fixes the words used for special values and the
 * points where plain notation gives way to exponents; random bit patterns then check that the text
 * parses back to the same number under a locale with a decimal comma.
 */
#include "fonda/tools/FTools.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using FONDA::FTools;

namespace {

TEST(FTools, DoubleToString)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double max = std::numeric_limits<double>::max();
    // Plain digits hold from 0.0001 up to 1e14; 0.00001 becomes 1E-05 and 1e15 becomes 1E+15.
    // Negative infinity loses its sign, while negative zero keeps it.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {inf, "Inf"},
        {-inf, "Inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {max, "MaxValue"},
        {-max, "MinValue"},
        {std::nextafter(max, 0.0), "1.7976931348623155E+308"},
        {0.0, "0"},
        {-0.0, "-0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {100.0, "100"},
        {0.30000000000000004, "0.30000000000000004"},
        {123456789.125, "123456789.125"},
        {1e14, "100000000000000"},
        {1e15, "1E+15"},
        {1e21, "1E+21"},
        {1.5e300, "1.5E+300"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {1.5e-300, "1.5E-300"},
        {-1.2345e-7, "-1.2345E-07"},
        {0.00012, "0.00012"},
        {std::numeric_limits<double>::denorm_min(), "5E-324"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FTools::Double_to_string(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(FTools, PointAndRoundTripWhateverTheLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    // The fixed seed gives the same patterns on each run, so a failure can be repeated.
    std::mt19937_64 random(42);
    std::uniform_int_distribution<std::uint64_t> bits;
    for (int i = 0; i < 2000; ++i) {
        double value;
        const std::uint64_t b = bits(random);
        std::memcpy(&value, &b, sizeof value);
        // These values are written as words, such as MaxValue, and not as digits to be parsed
        // back.
        if (!std::isfinite(value) || std::fabs(value) == std::numeric_limits<double>::max())
            continue;
        const QString text = FTools::Double_to_string(value);
        ASSERT_FALSE(text.contains(u',')) << text.toStdString();
        bool ok = false;
        ASSERT_EQ(QLocale::c().toDouble(text, &ok), value) << text.toStdString();
        ASSERT_TRUE(ok);
    }
    QLocale::setDefault(saved);
}

} // namespace
