#include "fonda/os/FIndirizzoIp.h"

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace FONDA {

std::optional<std::array<std::uint8_t, 4>> FIndirizzoIp::Ipv4(const QByteArray& testo)
{
    in_addr v4{};
    if (::inet_pton(AF_INET, testo.constData(), &v4) != 1)
        return std::nullopt;
    std::array<std::uint8_t, 4> byte{};
    std::memcpy(byte.data(), &v4.s_addr, byte.size());
    return byte;
}

std::optional<std::array<std::uint8_t, 16>> FIndirizzoIp::Ipv6(const QByteArray& testo)
{
    in6_addr v6{};
    if (::inet_pton(AF_INET6, testo.constData(), &v6) != 1)
        return std::nullopt;
    std::array<std::uint8_t, 16> byte{};
    std::memcpy(byte.data(), v6.s6_addr, byte.size());
    return byte;
}

} // namespace FONDA
