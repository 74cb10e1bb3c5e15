#include "app/host.h"

#include "errors.h"
#include "platform/socket.h"
#include "receiver/ipv4.h"

#include <cstdint>

namespace ostrelle {
namespace {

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

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return std::string(text.substr(first, last - first + 1));
}

} // namespace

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
                    devices.push_back(trim(line.substr(8)));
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
        const std::string address = trim(answer->output);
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
