#include "app/host.h"

#include "errors.h"
#include "platform/socket.h"
#include "receiver/ipv4.h"
#include "text/text.h"

#include <algorithm>

namespace ostrelle {
namespace {

// Private, but no phone can reach the computer there: "this network" 0.0.0.0/8, loopback 127.0.0.0/8, link-local
// 169.254.0.0/16, and the reserved 240.0.0.0/4 with the broadcast address.
bool reachable_private(std::string_view text) {
    const auto parts = parse_dotted_ipv4(text);
    if (!parts || !is_private_ipv4(text))
        return false;
    const int first = (*parts)[0];
    const int second = (*parts)[1];
    return first != 0 && first != 127 && !(first == 169 && second == 254) && first < 240;
}

} // namespace

std::vector<std::string> wifi_devices(std::string_view hardware_ports) {
    std::vector<std::string> devices;
    std::size_t start = 0;
    while (start <= hardware_ports.size()) {
        const std::size_t end = std::min(hardware_ports.find("\n\n", start), hardware_ports.size());
        const std::string_view block = hardware_ports.substr(start, end - start);
        if (block.find("Hardware Port: Wi-Fi") != std::string_view::npos) {
            std::size_t line_start = 0;
            while (line_start < block.size()) {
                const std::size_t line_end = std::min(block.find('\n', line_start), block.size());
                const std::string_view line = block.substr(line_start, line_end - line_start);
                if (line.starts_with("Device: "))
                    devices.emplace_back(trim(line.substr(8)));
                line_start = line_end + 1;
            }
        }
        start = end + 2;
    }
    return devices;
}

std::optional<std::string> macos_wifi_address(const ProcessRunner& run) {
    const auto ports = run({"/usr/sbin/networksetup", "-listallhardwareports"});
    if (!ports || ports->exit_status != 0)
        return std::nullopt;
    for (const std::string& device : wifi_devices(ports->output)) {
        const auto answer = run({"/usr/sbin/ipconfig", "getifaddr", device});
        if (!answer)
            return std::nullopt;
        if (answer->exit_status != 0)
            continue;
        const std::string address(trim(answer->output));
        // An answer that is no address at all means the tool is not what we expect: stop asking it.
        if (!parse_dotted_ipv4(address))
            return std::nullopt;
        if (is_private_ipv4(address))
            return address;
    }
    return std::nullopt;
}

std::vector<InterfaceAddress> usable_addresses(const std::vector<InterfaceAddress>& interfaces,
                                               std::string_view preferred) {
    std::vector<InterfaceAddress> usable;
    for (const InterfaceAddress& entry : interfaces) {
        const bool seen = std::any_of(usable.begin(), usable.end(),
                                      [&](const InterfaceAddress& kept) { return kept.address == entry.address; });
        if (!seen && reachable_private(entry.address))
            usable.push_back(entry);
    }
    std::stable_partition(usable.begin(), usable.end(),
                          [&](const InterfaceAddress& entry) { return entry.address == preferred; });
    return usable;
}

std::string local_ip() {
    if (auto preferred = platform_preferred_address())
        return *preferred;
    return routed_ipv4_address().value_or("127.0.0.1");
}

} // namespace ostrelle
