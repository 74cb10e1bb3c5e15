#include "platform/socket.h"

#include "platform/system_error_text.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

namespace ostrelle {
namespace {

// Winsock serves a process only after WSAStartup; it stays started until the process ends.
void prepare_network() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        if (const int error = ::WSAStartup(MAKEWORD(2, 2), &data); error != 0)
            throw socket_error("WSAStartup", error);
    });
}

SOCKET handle(const Socket& socket) {
    return static_cast<SOCKET>(socket.native());
}

OsError last_error(const std::string& what) {
    return socket_error(what, ::WSAGetLastError());
}

void set_blocking(const Socket& socket, bool blocking) {
    u_long non_blocking = blocking ? 0 : 1;
    if (::ioctlsocket(handle(socket), FIONBIO, &non_blocking) != 0)
        throw last_error("ioctlsocket");
}

Socket stream_socket() {
    prepare_network();
    // Not inherited by child processes, as close-on-exec does on POSIX.
    Socket socket(
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    if (!socket)
        throw last_error("socket");
    return socket;
}

} // namespace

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

NativeSocket Socket::invalid() noexcept {
    return static_cast<NativeSocket>(INVALID_SOCKET);
}

NativeSocket Socket::release() noexcept {
    const NativeSocket released = handle_;
    handle_ = invalid();
    return released;
}

void Socket::close() noexcept {
    if (handle_ != invalid())
        ::closesocket(static_cast<SOCKET>(handle_));
    handle_ = invalid();
}

void Socket::set_timeouts(std::chrono::milliseconds timeout) {
    const DWORD value = static_cast<DWORD>(timeout.count());
    const char* bytes = reinterpret_cast<const char*>(&value);
    if (::setsockopt(handle(*this), SOL_SOCKET, SO_RCVTIMEO, bytes, sizeof value) != 0 ||
        ::setsockopt(handle(*this), SOL_SOCKET, SO_SNDTIMEO, bytes, sizeof value) != 0)
        throw last_error("setsockopt");
}

void Socket::set_no_delay() {
    const BOOL on = TRUE;
    if (::setsockopt(handle(*this), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        throw last_error("setsockopt");
}

Socket listen_tcp(int port, int backlog) {
    Socket socket = stream_socket();
    set_blocking(socket, false);
    // Windows lets SO_REUSEADDR take a port another program listens on; exclusive use refuses that, as POSIX does.
    const BOOL on = TRUE;
    if (::setsockopt(handle(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) !=
        0)
        throw last_error("setsockopt");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<u_short>(port));
    if (::bind(handle(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw last_error("Cannot listen on port " + std::to_string(port));
    if (::listen(handle(socket), backlog) != 0)
        throw last_error("listen");
    return socket;
}

int bound_port(const Socket& socket) {
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(handle(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw last_error("getsockname");
    return ntohs(address.sin_port);
}

std::optional<Socket> accept_within(const Socket& listener, std::chrono::milliseconds timeout) {
    if (!wait_readable(listener, timeout))
        return std::nullopt;
    Socket connection(::accept(handle(listener), nullptr, nullptr));
    if (!connection) {
        const int error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAEINTR)
            return std::nullopt;
        throw socket_error("accept", error);
    }
    // An accepted socket takes on the listener's non-blocking mode.
    set_blocking(connection, true);
    return connection;
}

Socket connect_tcp(const std::string& host, int port) {
    Socket socket = stream_socket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw OsError("Not an IPv4 address: " + host);
    if (::connect(handle(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw last_error("Cannot connect to " + host + ":" + std::to_string(port));
    socket.set_no_delay();
    return socket;
}

void shut_down(const Socket& socket) noexcept {
    if (socket)
        ::shutdown(handle(socket), SD_BOTH);
}

bool wait_readable(const Socket& socket, std::chrono::milliseconds timeout) {
    WSAPOLLFD waiting{handle(socket), POLLRDNORM, 0};
    const int ready = ::WSAPoll(&waiting, 1, static_cast<INT>(timeout.count()));
    if (ready < 0)
        throw last_error("poll");
    return ready == 1;
}

std::ptrdiff_t receive_some(const Socket& socket, char* buffer, std::size_t size) {
    return ::recv(handle(socket), buffer, static_cast<int>(size), 0);
}

std::ptrdiff_t send_some(const Socket& socket, std::string_view bytes) {
    return ::send(handle(socket), bytes.data(), static_cast<int>(bytes.size()), 0);
}

// Connecting a datagram socket sends nothing; it only makes the system pick the outgoing interface.
std::optional<std::string> routed_ipv4_address() {
    prepare_network();
    Socket socket(::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    if (!socket)
        return std::nullopt;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(9);
    ::inet_pton(AF_INET, "192.0.2.1", &target.sin_addr);
    if (::connect(handle(socket), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
        return std::nullopt;
    sockaddr_in local{};
    int length = sizeof local;
    if (::getsockname(handle(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
        return std::nullopt;
    return std::string(text);
}

int last_socket_error() noexcept {
    return ::WSAGetLastError();
}

void clear_socket_error() noexcept {
    ::WSASetLastError(0);
}

bool is_timeout_error(int code) noexcept {
    return code == WSAETIMEDOUT || code == WSAEWOULDBLOCK;
}

bool is_reset_error(int code) noexcept {
    return code == WSAECONNRESET;
}

OsError socket_error(const std::string& what, int code) {
    return OsError(what + ": " + system_error_text(static_cast<unsigned long>(code)));
}

} // namespace ostrelle
