#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>

namespace FONDA {

// Numeric internet addresses as the system reads them, bytes in network order.
class FIndirizzoIp {
public:
    FIndirizzoIp() = delete;

    // "a.b.c.d" (dotted decimal, four parts), else none.
    static std::optional<std::array<std::uint8_t, 4>> Ipv4(const QByteArray& testo);
    // Any textual IPv6 form ("::1", "::ffff:127.0.0.1", ...), else none.
    static std::optional<std::array<std::uint8_t, 16>> Ipv6(const QByteArray& testo);
};

} // namespace FONDA
