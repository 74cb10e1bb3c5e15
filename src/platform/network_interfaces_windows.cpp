#include "platform/network_interfaces.h"

#include "platform/windows_text.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <string>
#include <vector>

namespace ostrelle {
namespace {

// The adapters with their IPv4 unicast addresses, asked again while the list grows between the calls.
std::vector<unsigned char> adapter_list() {
    constexpr ULONG FLAGS = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::vector<unsigned char> buffer(size);
        const ULONG result = ::GetAdaptersAddresses(AF_INET, FLAGS, nullptr,
                                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        if (result == ERROR_SUCCESS)
            return buffer;
        if (result != ERROR_BUFFER_OVERFLOW)
            break; // ERROR_NO_DATA among others: no adapter has an IPv4 address
    }
    return {};
}

// Formatted here: inet_ntop may refuse to work before Winsock is started.
std::string dotted(const in_addr& address) {
    const auto& bytes = address.S_un.S_un_b;
    return std::to_string(bytes.s_b1) + "." + std::to_string(bytes.s_b2) + "." + std::to_string(bytes.s_b3) + "." +
           std::to_string(bytes.s_b4);
}

} // namespace

std::vector<InterfaceAddress> interface_addresses() {
    std::vector<unsigned char> list = adapter_list();
    std::vector<InterfaceAddress> addresses;
    if (list.empty())
        return addresses;
    for (const auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(list.data()); adapter;
         adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp)
            continue;
        const std::string name = utf8_from_utf16(adapter->FriendlyName ? adapter->FriendlyName : L"");
        for (const auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            if (!address || address->sa_family != AF_INET)
                continue;
            addresses.push_back({name, dotted(reinterpret_cast<const sockaddr_in*>(address)->sin_addr)});
        }
    }
    return addresses;
}

} // namespace ostrelle
