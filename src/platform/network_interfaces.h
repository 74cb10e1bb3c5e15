#pragma once

#include <string>
#include <vector>

namespace ostrelle {

// One IPv4 address of one of the computer's network interfaces.
struct InterfaceAddress {
    std::string interface;
    std::string address;
    bool operator==(const InterfaceAddress&) const = default;
};

// The IPv4 addresses of the interfaces that are up, in the system's order; empty when the system cannot list them.
std::vector<InterfaceAddress> interface_addresses();

} // namespace ostrelle
