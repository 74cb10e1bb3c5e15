#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace ostrelle {

// Owns one socket descriptor; closed on every way out.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { close(); }
    Socket(Socket&& other) noexcept : fd_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() noexcept;
    void close() noexcept;

    // Every single receive and send fails when it makes no progress for this long.
    void set_timeouts(std::chrono::milliseconds timeout);

    // Sends each reply at once: a reply must not wait for the acknowledgement of the one before it.
    void set_no_delay();

private:
    int fd_ = -1;
};

// A TCP listener on 0.0.0.0 and `port` (0: the system chooses), SO_REUSEADDR set.
Socket listen_tcp(int port, int backlog);
int bound_port(const Socket& socket);

// Waits up to `timeout` for a connection. Empty on the time-out; throws OsError on any other failure.
std::optional<Socket> accept_within(const Socket& listener, std::chrono::milliseconds timeout);

// A TCP connection to an IPv4 address (for the scanner client and tests). Throws OsError.
Socket connect_tcp(const std::string& host, int port);

// Stops a listener so that a thread waiting on it wakes up; the descriptor stays open until its owner closes it.
void shut_down(const Socket& socket) noexcept;

} // namespace ostrelle
