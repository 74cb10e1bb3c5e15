#include "platform/socket.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace ostrelle {

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.release();
    }
    return *this;
}

Socket::operator bool() const {
    return handle_ != invalid();
}

NativeSocket Socket::release() noexcept {
    const NativeSocket released = handle_;
    handle_ = invalid();
    return released;
}

// Connecting a datagram socket sends nothing; it only makes the system pick the outgoing interface.
std::optional<std::string> routed_ipv4_address() {
    const Socket socket = datagram_socket();
    if (!socket)
        return std::nullopt;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(9);
    ::inet_pton(AF_INET, "192.0.2.1", &target.sin_addr);
    if (::connect(socket.native(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
        return std::nullopt;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket.native(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
        return std::nullopt;
    return std::string(text);
}

} // namespace ostrelle
