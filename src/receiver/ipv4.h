#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrelle {

// Strict dotted decimal: four parts of one to three ASCII digits, each at most 255, no leading zero except a lone
// "0", nothing around them. Anything else yields nothing.
std::optional<std::array<std::uint8_t, 4>> parse_dotted_ipv4(std::string_view text);

// The same, but a text that is not such an address is a ValueError naming it.
std::array<std::uint8_t, 4> require_dotted_ipv4(std::string_view text);

// True for the addresses that are not globally reachable (loopback, private ranges, documentation ranges...).
bool is_private_ipv4(std::string_view address);

// Addresses a phone cannot connect back to: loopback, unspecified, multicast and the limited broadcast.
bool phone_cannot_reach(const std::array<std::uint8_t, 4>& address);

} // namespace ostrelle
