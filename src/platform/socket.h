#pragma once

#include "errors.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrelle {

// The system's handle of a socket: a descriptor on POSIX, a SOCKET on Windows.
#if defined(_WIN32)
using NativeSocket = std::uintptr_t;
#else
using NativeSocket = int;
#endif

// Owns one socket; closed on every way out.
class Socket {
public:
    Socket() = default;
    explicit Socket(NativeSocket handle) : handle_(handle) {}
    ~Socket() { close(); }
    Socket(Socket&& other) noexcept : handle_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    NativeSocket native() const { return handle_; }
    explicit operator bool() const;
    NativeSocket release() noexcept;
    void close() noexcept;

    // Every single receive and send fails when it makes no progress for this long.
    void set_timeouts(std::chrono::milliseconds timeout);

    // Sends each reply at once: a reply must not wait for the acknowledgement of the one before it.
    void set_no_delay();

private:
    NativeSocket handle_ = invalid();
    static NativeSocket invalid() noexcept;
};

// A TCP listener on 0.0.0.0 and `port` (0: the system chooses). No other program may take the port meanwhile.
Socket listen_tcp(int port, int backlog);
int bound_port(const Socket& socket);

// Waits up to `timeout` for a connection, on which receive_some and send_some block (up to its time-outs) and which
// child processes do not inherit. Empty on the time-out or when the peer gave up meanwhile; throws OsError on any
// other failure.
std::optional<Socket> accept_within(const Socket& listener, std::chrono::milliseconds timeout);

// A TCP connection to an IPv4 address (for the scanner client and tests). Throws OsError.
Socket connect_tcp(const std::string& host, int port);

// Ends both directions, so that a thread blocked on the socket wakes up; it stays open until its owner closes it.
void shut_down(const Socket& socket) noexcept;

// True when the socket has data or an end to read within `timeout`.
bool wait_readable(const Socket& socket, std::chrono::milliseconds timeout);

// One plain receive or send, as the system does it (a vanished peer never raises a signal): the byte count, 0 for
// the end of the stream on receive, -1 on failure (see last_socket_error).
std::ptrdiff_t receive_some(const Socket& socket, char* buffer, std::size_t size);
std::ptrdiff_t send_some(const Socket& socket, std::string_view bytes);

// The address this machine would send from towards the wider network, if the system knows a route; nothing is sent.
std::optional<std::string> routed_ipv4_address();

// A UDP socket; an empty one when the system gives none.
Socket datagram_socket();

// The calling thread's last socket error (errno; WSAGetLastError on Windows), and what it means.
int last_socket_error() noexcept;
void clear_socket_error() noexcept;
bool is_timeout_error(int code) noexcept;
bool is_reset_error(int code) noexcept; // the peer reset the connection
// An OsError naming the operation and the system's reason for a socket error code.
OsError socket_error(const std::string& what, int code);

} // namespace ostrelle
