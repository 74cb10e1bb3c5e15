#include "receiver/socket.h"

#include "errors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace ostrelle {

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

int Socket::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Socket::close() noexcept {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void Socket::set_timeouts(std::chrono::milliseconds timeout) {
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) != 0)
        throw os_error("setsockopt", errno);
}

void Socket::set_no_delay() {
    const int on = 1;
    if (::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        throw os_error("setsockopt", errno);
}

Socket listen_tcp(int port, int backlog) {
    // Non-blocking, so that a connection that vanishes between the wake-up and the accept cannot stall the loop.
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket)
        throw os_error("socket", errno);
    const int on = 1;
    if (::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        throw os_error("setsockopt", errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw os_error("Cannot listen on port " + std::to_string(port), errno);
    if (::listen(socket.fd(), backlog) != 0)
        throw os_error("listen", errno);
    return socket;
}

int bound_port(const Socket& socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw os_error("getsockname", errno);
    return ntohs(address.sin_port);
}

std::optional<Socket> accept_within(const Socket& listener, std::chrono::milliseconds timeout) {
    pollfd waiting{listener.fd(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return std::nullopt;
    if (ready < 0)
        throw os_error("poll", errno);
    Socket connection(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) {
        // The peer gave up between the wake-up and the accept: nothing to serve, go round again.
        if (errno == EAGAIN || errno == ECONNABORTED || errno == EINTR)
            return std::nullopt;
        throw os_error("accept", errno);
    }
    return connection;
}

Socket connect_tcp(const std::string& host, int port) {
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        throw os_error("socket", errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw OsError("Not an IPv4 address: " + host);
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw os_error("Cannot connect to " + host + ":" + std::to_string(port), errno);
    socket.set_no_delay();
    return socket;
}

void shut_down(const Socket& socket) noexcept {
    if (socket)
        ::shutdown(socket.fd(), SHUT_RDWR);
}

} // namespace ostrelle
