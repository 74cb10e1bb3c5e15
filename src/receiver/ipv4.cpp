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

} // namespace ostrelle
