#include "receiver/ipv4.h"

#include "errors.h"

#include <string>

namespace ostrelle {
namespace {

std::optional<std::uint8_t> parse_part(std::string_view part) {
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0'))
        return std::nullopt;
    unsigned value = 0;
    for (const char c : part) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

struct Network {
    std::uint32_t base;
    int prefix;
};

constexpr std::uint32_t address_of(int a, int b, int c, int d) {
    return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}

constexpr Network PRIVATE_NETWORKS[] = {
    {address_of(0, 0, 0, 0), 8},      {address_of(10, 0, 0, 0), 8},         {address_of(127, 0, 0, 0), 8},
    {address_of(169, 254, 0, 0), 16}, {address_of(172, 16, 0, 0), 12},      {address_of(192, 0, 0, 0), 24},
    {address_of(192, 0, 0, 170), 31}, {address_of(192, 0, 2, 0), 24},       {address_of(192, 168, 0, 0), 16},
    {address_of(198, 18, 0, 0), 15},  {address_of(198, 51, 100, 0), 24},    {address_of(203, 0, 113, 0), 24},
    {address_of(240, 0, 0, 0), 4},    {address_of(255, 255, 255, 255), 32},
};

bool inside(std::uint32_t address, Network network) {
    const std::uint32_t mask = network.prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - network.prefix);
    return (address & mask) == network.base;
}

} // namespace

std::optional<std::array<std::uint8_t, 4>> parse_dotted_ipv4(std::string_view text) {
    std::array<std::uint8_t, 4> address{};
    for (std::size_t i = 0; i < address.size(); ++i) {
        const std::size_t dot = text.find('.');
        const bool last = i + 1 == address.size();
        // The last part runs to the end; any dot left there is one part too many.
        if (last != (dot == std::string_view::npos))
            return std::nullopt;
        const auto part = parse_part(text.substr(0, dot));
        if (!part)
            return std::nullopt;
        address[i] = *part;
        if (!last)
            text.remove_prefix(dot + 1);
    }
    return address;
}

std::array<std::uint8_t, 4> require_dotted_ipv4(std::string_view text) {
    if (const auto address = parse_dotted_ipv4(text))
        return *address;
    throw ValueError("Not an IPv4 address: '" + std::string(text) + "'");
}

bool is_private_ipv4(std::string_view text) {
    const auto parts = parse_dotted_ipv4(text);
    if (!parts)
        return false;
    const std::uint32_t address = address_of((*parts)[0], (*parts)[1], (*parts)[2], (*parts)[3]);
    if (address == address_of(192, 0, 0, 9) || address == address_of(192, 0, 0, 10))
        return false;
    for (const Network& network : PRIVATE_NETWORKS)
        if (inside(address, network))
            return true;
    return false;
}

bool phone_cannot_reach(const std::array<std::uint8_t, 4>& address) {
    return address[0] == 127 || address == std::array<std::uint8_t, 4>{0, 0, 0, 0} || (address[0] & 0xF0) == 224 ||
           address == std::array<std::uint8_t, 4>{255, 255, 255, 255};
}

} // namespace ostrelle
