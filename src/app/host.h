#pragma once

#include "platform/process.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrelle {

// The IPv4 address the phone should use when the user gave no --host.
std::string local_ip();

// True for the addresses that are not globally reachable (loopback, private ranges, documentation ranges...).
bool is_private_ipv4(std::string_view address);

// The Wi-Fi devices named in the output of "networksetup -listallhardwareports", in their order.
std::vector<std::string> wifi_devices(std::string_view hardware_ports);

using ProcessRunner = std::function<std::optional<ProcessResult>(const std::vector<std::string>&)>;

// The private address of the first Wi-Fi device that has one, asked of the macOS system tools.
std::optional<std::string> macos_wifi_address(const ProcessRunner& run);

// The platform's preferred address, if it has a way to find one (macOS: the Wi-Fi device).
std::optional<std::string> platform_preferred_address();

} // namespace ostrelle
