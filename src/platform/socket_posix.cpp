#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace ostrelle {
namespace {

// A peer that vanishes must fail one write of its own connection, not end the whole process.
void prepare_network() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

void set_close_on_exec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0)
        throw os_error("fcntl", errno);
}

void set_blocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    if (flags < 0 || ::fcntl(fd, F_SETFL, wanted) != 0)
        throw os_error("fcntl", errno);
}

Socket stream_socket() {
    prepare_network();
    Socket socket(::socket(AF_INET, SOCK_STREAM, 0));
    if (!socket)
        throw os_error("socket", errno);
    set_close_on_exec(socket.native());
    return socket;
}

} // namespace

NativeSocket Socket::invalid() noexcept {
    return -1;
}

void Socket::close() noexcept {
    if (handle_ >= 0)
        ::close(handle_);
    handle_ = invalid();
}

void Socket::set_timeouts(std::chrono::milliseconds timeout) {
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(handle_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0 ||
        ::setsockopt(handle_, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) != 0)
        throw os_error("setsockopt", errno);
}

void Socket::set_no_delay() {
    const int on = 1;
    if (::setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        throw os_error("setsockopt", errno);
}

Socket listen_tcp(int port, int backlog) {
    Socket socket = stream_socket();
    // Non-blocking, so that a connection that vanishes between the wake-up and the accept cannot stall the loop.
    set_blocking(socket.native(), false);
    const int on = 1;
    if (::setsockopt(socket.native(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        throw os_error("setsockopt", errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(socket.native(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw os_error("Cannot listen on port " + std::to_string(port), errno);
    if (::listen(socket.native(), backlog) != 0)
        throw os_error("listen", errno);
    return socket;
}

int bound_port(const Socket& socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket.native(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw os_error("getsockname", errno);
    return ntohs(address.sin_port);
}

std::optional<Socket> accept_within(const Socket& listener, std::chrono::milliseconds timeout) {
    pollfd waiting{listener.native(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return std::nullopt;
    if (ready < 0)
        throw os_error("poll", errno);
    Socket connection(::accept(listener.native(), nullptr, nullptr));
    if (!connection) {
        // The peer gave up between the wake-up and the accept: nothing to serve, go round again.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR)
            return std::nullopt;
        throw os_error("accept", errno);
    }
    set_close_on_exec(connection.native());
    // BSD systems (macOS) hand on the listener's O_NONBLOCK, which would turn every time-out into an instant failure.
    set_blocking(connection.native(), true);
    return connection;
}

Socket connect_tcp(const std::string& host, int port) {
    Socket socket = stream_socket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw OsError("Not an IPv4 address: " + host);
    if (::connect(socket.native(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw os_error("Cannot connect to " + host + ":" + std::to_string(port), errno);
    socket.set_no_delay();
    return socket;
}

void shut_down(const Socket& socket) noexcept {
    if (socket)
        ::shutdown(socket.native(), SHUT_RDWR);
}

bool wait_readable(const Socket& socket, std::chrono::milliseconds timeout) {
    pollfd waiting{socket.native(), POLLIN, 0};
    return ::poll(&waiting, 1, static_cast<int>(timeout.count())) == 1;
}

std::ptrdiff_t receive_some(const Socket& socket, char* buffer, std::size_t size) {
    return ::recv(socket.native(), buffer, size, 0);
}

std::ptrdiff_t send_some(const Socket& socket, std::string_view bytes) {
    prepare_network();
    return ::send(socket.native(), bytes.data(), bytes.size(), 0);
}

Socket datagram_socket() {
    return Socket(::socket(AF_INET, SOCK_DGRAM, 0));
}

int last_socket_error() noexcept {
    return errno;
}

void clear_socket_error() noexcept {
    errno = 0;
}

bool is_timeout_error(int code) noexcept {
    return code == EAGAIN || code == EWOULDBLOCK;
}

bool is_reset_error(int code) noexcept {
    return code == ECONNRESET;
}

OsError socket_error(const std::string& what, int code) {
    return os_error(what, code);
}

} // namespace ostrelle
