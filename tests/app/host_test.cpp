#include "app/host.h"

#include "receiver/ipv4.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <vector>
#undef interface // the Windows headers' name for "struct", which InterfaceAddress's field would turn into
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

namespace ostrelle {
namespace {

TEST(PrivateAddress, FollowsTheRangesOfNonGlobalAddresses) {
    const std::map<std::string, bool> cases = {
        {"0.1.2.3", true},         {"10.20.30.40", true},    {"127.0.0.1", true},   {"169.254.10.20", true},
        {"172.16.0.1", true},      {"172.31.255.255", true}, {"172.32.0.1", false}, {"192.0.0.8", true},
        {"192.0.0.9", false},      {"192.0.0.10", false},    {"192.0.0.170", true}, {"192.0.0.171", true},
        {"192.0.2.5", true},       {"192.168.1.20", true},   {"198.18.0.1", true},  {"198.19.255.255", true},
        {"198.20.0.1", false},     {"198.51.100.7", true},   {"203.0.113.9", true}, {"240.0.0.1", true},
        {"255.255.255.255", true}, {"100.64.0.1", false},    {"8.8.8.8", false},    {"224.0.0.1", false},
        {"not an address", false},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(is_private_ipv4(address), expected) << address;
}

constexpr const char* HARDWARE_PORTS = "\nHardware Port: Ethernet\nDevice: en0\nEthernet Address: aa\n\n"
                                       "Hardware Port: Wi-Fi\nDevice: en1 \nEthernet Address: bb\n\n"
                                       "Hardware Port: Thunderbolt Bridge\nDevice: bridge0\n\n"
                                       "Hardware Port: Wi-Fi\nDevice:  en7\n";

TEST(WifiDevices, TakesTheDevicesOfWifiBlocksInOrder) {
    EXPECT_EQ(wifi_devices(HARDWARE_PORTS), (std::vector<std::string>{"en1", "en7"}));
    EXPECT_TRUE(wifi_devices("Hardware Port: Ethernet\nDevice: en0\n").empty());
}

// A scripted stand-in for the two system tools; records what was asked.
struct FakeTools {
    std::optional<ProcessResult> ports;
    std::map<std::string, std::optional<ProcessResult>> addresses;
    std::vector<std::string> asked = {};

    ProcessRunner runner() {
        return [this](const std::vector<std::string>& arguments) -> std::optional<ProcessResult> {
            if (arguments.front() == "/usr/sbin/networksetup")
                return ports;
            asked.push_back(arguments.at(2));
            return addresses.at(arguments.at(2));
        };
    }
};

TEST(MacosWifiAddress, ReturnsTheFirstPrivateAddressOfAWifiDevice) {
    FakeTools tools{ProcessResult{0, HARDWARE_PORTS},
                    {{"en1", ProcessResult{0, "100.64.1.2\n"}}, {"en7", ProcessResult{0, " 192.168.4.7\n"}}}};
    EXPECT_EQ(macos_wifi_address(tools.runner()), "192.168.4.7");
}

TEST(MacosWifiAddress, SkipsADeviceWithoutAddressButStopsAtNonsense) {
    FakeTools skipped{ProcessResult{0, HARDWARE_PORTS},
                      {{"en1", ProcessResult{1, ""}}, {"en7", ProcessResult{0, "10.1.2.3"}}}};
    EXPECT_EQ(macos_wifi_address(skipped.runner()), "10.1.2.3");

    FakeTools nonsense{ProcessResult{0, HARDWARE_PORTS},
                       {{"en1", ProcessResult{0, "no address"}}, {"en7", ProcessResult{0, "10.1.2.3"}}}};
    EXPECT_EQ(macos_wifi_address(nonsense.runner()), std::nullopt);
    EXPECT_EQ(nonsense.asked, std::vector<std::string>{"en1"});

    FakeTools not_started{ProcessResult{0, HARDWARE_PORTS},
                          {{"en1", std::nullopt}, {"en7", ProcessResult{0, "10.1.2.3"}}}};
    EXPECT_EQ(macos_wifi_address(not_started.runner()), std::nullopt);

    FakeTools failed_listing{ProcessResult{1, HARDWARE_PORTS}, {}};
    EXPECT_EQ(macos_wifi_address(failed_listing.runner()), std::nullopt);
}

#ifndef _WIN32
// A POSIX program; the Windows build's own processes are started by its end-to-end run (scripts/test-windows).
TEST(RunProcess, PassesArgumentsWithoutAShell) {
    const auto result = run_process({"/bin/echo", "$HOME; rm -rf /", "`x`"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exit_status, 0);
    EXPECT_EQ(result->output, "$HOME; rm -rf / `x`\n");
    EXPECT_EQ(run_process({"/nonexistent/tool"}), std::nullopt);
}
#endif

// A laptop with Wi-Fi, a VPN, Docker and a virtual machine bridge; the interface list as the system gives it.
TEST(UsableAddresses, KeepsReachablePrivateAddressesOnceWithThePreferredOneFirst) {
    const std::vector<InterfaceAddress> interfaces = {
        {"lo", "127.0.0.1"},
        {"eth0", "10.1.2.3"},
        {"wlan0", "192.168.1.20"},
        {"wlan0", "169.254.7.8"},
        {"tailscale0", "100.101.1.2"},
        {"docker0", "172.17.0.1"},
        {"virbr0", "192.168.122.1"},
        {"wan", "8.8.4.4"},
        {"odd", "0.0.0.5"},
        {"odd", "240.0.0.9"},
        {"odd", "255.255.255.255"},
        {"eth0:1", "10.1.2.3"},
    };
    struct Case {
        const char* name;
        std::string preferred;
        std::vector<InterfaceAddress> expected;
    };
    const std::vector<InterfaceAddress> in_order = {
        {"eth0", "10.1.2.3"}, {"wlan0", "192.168.1.20"}, {"docker0", "172.17.0.1"}, {"virbr0", "192.168.122.1"}};
    const Case cases[] = {
        {"routed Wi-Fi first",
         "192.168.1.20",
         {{"wlan0", "192.168.1.20"}, {"eth0", "10.1.2.3"}, {"docker0", "172.17.0.1"}, {"virbr0", "192.168.122.1"}}},
        {"routed first already", "10.1.2.3", in_order},
        {"preferred public address is not listed", "8.8.4.4", in_order},
        {"no network found", "127.0.0.1", in_order},
    };
    for (const Case& test : cases)
        EXPECT_EQ(usable_addresses(interfaces, test.preferred), test.expected) << test.name;
    EXPECT_TRUE(usable_addresses({}, "10.1.2.3").empty());
}

// Read here with the system's own call, independently of the code under test.
// The IPv4 addresses of the machine's interfaces that are up, loopback left out.
#ifdef _WIN32
std::set<std::string> up_addresses() {
    std::set<std::string> addresses;
    ULONG size = 64 * 1024;
    std::vector<unsigned char> buffer(size);
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    if (::GetAdaptersAddresses(AF_INET, 0, nullptr, list, &size) != ERROR_SUCCESS)
        return addresses;
    for (const IP_ADAPTER_ADDRESSES* adapter = list; adapter != nullptr; adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
            continue;
        for (const auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(unicast->Address.lpSockaddr);
            const auto& bytes = address->sin_addr.S_un.S_un_b;
            addresses.insert(std::to_string(bytes.s_b1) + "." + std::to_string(bytes.s_b2) + "." +
                             std::to_string(bytes.s_b3) + "." + std::to_string(bytes.s_b4));
        }
    }
    return addresses;
}
#else
std::set<std::string> up_addresses() {
    std::set<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr)
            addresses.insert(text);
    }
    ::freeifaddrs(list);
    return addresses;
}
#endif

TEST(InterfaceAddresses, AreTheMachinesUpAddressesWithNamesAndLoopback) {
    std::set<std::string> listed;
    bool loopback = false;
    for (const InterfaceAddress& entry : interface_addresses()) {
        EXPECT_FALSE(entry.interface.empty()) << entry.address;
        EXPECT_TRUE(parse_dotted_ipv4(entry.address)) << entry.address;
        if (entry.address.starts_with("127."))
            loopback = true;
        else
            listed.insert(entry.address);
    }
    EXPECT_TRUE(loopback) << "the loopback interface is up on every machine, and usable_addresses leaves it out";
    EXPECT_EQ(listed, up_addresses());
}

TEST(LocalIp, IsOneOfTheMachinesUpAddressesWhenItHasOne) {
    const std::string detected = local_ip();
    EXPECT_TRUE(parse_dotted_ipv4(detected)) << detected;
    const std::set<std::string> addresses = up_addresses();
    if (addresses.empty())
        EXPECT_EQ(detected, "127.0.0.1");
    else
        EXPECT_TRUE(addresses.contains(detected)) << detected << " is none of " << ::testing::PrintToString(addresses);
}

} // namespace
} // namespace ostrelle
