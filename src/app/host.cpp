#include "app/host.h"

#include "errors.h"
#include "platform/socket.h"
#include "protocol/text.h"
#include "receiver/ipv4.h"

namespace ostrelle {
namespace {} // namespace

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

std::string local_ip() {
    if (auto preferred = platform_preferred_address())
        return *preferred;
    return routed_ipv4_address().value_or("127.0.0.1");
}

} // namespace ostrelle
