#pragma once

#include "platform/network_interfaces.h"
#include "platform/process.h"
#include "receiver/ipv4.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrelle {

// The IPv4 address the phone should use when the user gave no --host.
std::string local_ip();

// The Wi-Fi devices named in the output of "networksetup -listallhardwareports", in their order.
std::vector<std::string> wifi_devices(std::string_view hardware_ports);

using ProcessRunner = std::function<std::optional<ProcessResult>(const std::vector<std::string>&)>;

// The private address of the first Wi-Fi device that has one, asked of the macOS system tools.
std::optional<std::string> macos_wifi_address(const ProcessRunner& run);

// Those of `interfaces` that a phone on a local network may reach and pair with: private addresses, without
// loopback, link-local, "this network" (0.0.0.0/8) and the reserved 240.0.0.0/4 with the broadcast address. The
// `preferred` address (the one settled for the pairing code) comes first when it is among them; each address once.
std::vector<InterfaceAddress> usable_addresses(const std::vector<InterfaceAddress>& interfaces,
                                               std::string_view preferred);

// The platform's preferred address, if it has a way to find one (macOS: the Wi-Fi device).
std::optional<std::string> platform_preferred_address();

} // namespace ostrelle
