#include "platform/socket.h"

#include "platform/system_error_text.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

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

// A manual-reset event, closed with its owner.
class Event {
public:
    Event() : handle_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!handle_)
            throw socket_error("CreateEvent", static_cast<int>(::GetLastError()));
    }
    ~Event() { ::CloseHandle(handle_); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    HANDLE native() const { return handle_; }

private:
    HANDLE handle_;
};

// What shut_down leaves for the threads using a socket: a flag to look at before each call, an event to wait on.
struct Wake {
    std::atomic<bool> shut_down{false};
    Event event;
};

// Windows documents no wake-up of a thread waiting on a socket that another thread shuts down (and wine gives
// none), so every wait here also waits on the socket's wake event. A socket's Wake lives here from its first use
// or shut-down until it closes; a thread using the socket holds it meanwhile.
class Wakes {
public:
    std::shared_ptr<Wake> of(SOCKET socket) {
        std::lock_guard guard(lock_);
        auto& wake = wakes_[socket];
        if (!wake)
            wake = std::make_shared<Wake>();
        return wake;
    }
    void forget(SOCKET socket) {
        std::lock_guard guard(lock_);
        wakes_.erase(socket);
    }

private:
    std::mutex lock_;
    std::unordered_map<SOCKET, std::shared_ptr<Wake>> wakes_;
};

Wakes& wakes() {
    static Wakes table;
    return table;
}

enum class Waited { ready, shut_down, timed_out };

// Network events of one (non-blocking) socket recorded into an event of its own while this lives; one thread at a
// time may select a socket's events. The thread's last socket error outlives it.
class EventSelection {
public:
    // Nothing is selected when selecting fails: see selected and the thread's last socket error.
    EventSelection(SOCKET socket, long network_events) : socket_(socket) {
        selected_ = ::WSAEventSelect(socket_, recorded_.native(), network_events) == 0;
    }
    ~EventSelection() {
        const int error = ::WSAGetLastError();
        ::WSAEventSelect(socket_, nullptr, 0);
        ::WSASetLastError(error);
    }
    EventSelection(const EventSelection&) = delete;
    EventSelection& operator=(const EventSelection&) = delete;

    bool selected() const { return selected_; }

    // Until a selected network event is recorded, `wake` is signalled, or `timeout` passes (none: forever).
    Waited wait(const Wake& wake, std::optional<std::chrono::milliseconds> timeout) const {
        const HANDLE events[] = {wake.event.native(), recorded_.native()};
        const DWORD limit =
            timeout ? static_cast<DWORD>(std::clamp<std::int64_t>(timeout->count(), 0, INFINITE - 1)) : INFINITE;
        const DWORD woken = ::WaitForMultipleObjects(2, events, FALSE, limit);
        if (woken == WAIT_OBJECT_0)
            return Waited::shut_down;
        if (woken == WAIT_OBJECT_0 + 1) {
            // Set again by the next event that the call after this re-enables.
            ::ResetEvent(recorded_.native());
            return Waited::ready;
        }
        if (woken == WAIT_TIMEOUT)
            return Waited::timed_out;
        throw socket_error("WaitForMultipleObjects", static_cast<int>(::GetLastError()));
    }

private:
    SOCKET socket_;
    Event recorded_;
    bool selected_ = false;
};

// The socket's time-out for receives or sends (SO_RCVTIMEO, SO_SNDTIMEO); none when it has none.
std::optional<std::chrono::milliseconds> socket_timeout(SOCKET socket, int option) {
    DWORD value = 0;
    int length = sizeof value;
    if (::getsockopt(socket, SOL_SOCKET, option, reinterpret_cast<char*>(&value), &length) != 0 || value == 0)
        return std::nullopt;
    return std::chrono::milliseconds(value);
}

// Makes one `attempt` on the non-blocking socket behave as a blocking call with the socket's time-out `option`:
// while it would block, waits for `network_events`. -1 with WSAETIMEDOUT when none comes in time, `on_shut_down`
// once the socket is shut down.
template <typename Attempt>
std::ptrdiff_t as_if_blocking(SOCKET socket, long network_events, int option, std::ptrdiff_t on_shut_down,
                              Attempt attempt) {
    const std::shared_ptr<const Wake> wake = wakes().of(socket);
    std::optional<EventSelection> selection; // made only once an attempt would block
    std::optional<std::chrono::steady_clock::time_point> deadline;
    for (;;) {
        if (wake->shut_down) {
            ::WSASetLastError(on_shut_down < 0 ? WSAESHUTDOWN : 0);
            return on_shut_down;
        }
        const int done = attempt();
        if (done >= 0 || ::WSAGetLastError() != WSAEWOULDBLOCK)
            return done;
        if (!selection) {
            if (const auto timeout = socket_timeout(socket, option))
                deadline = std::chrono::steady_clock::now() + *timeout;
            selection.emplace(socket, network_events);
            if (!selection->selected())
                return -1; // the thread's last socket error says why
            continue;      // what came before the selection may not have been recorded: try once more
        }
        std::optional<std::chrono::milliseconds> left;
        if (deadline)
            left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        if (selection->wait(*wake, left) == Waited::timed_out) {
            ::WSASetLastError(WSAETIMEDOUT);
            return -1;
        }
    }
}

// Until the socket has one of `network_events`, is shut down, or `timeout` passes; throws OsError.
Waited wait_for(const Socket& socket, long network_events, std::chrono::milliseconds timeout) {
    const std::shared_ptr<const Wake> wake = wakes().of(static_cast<SOCKET>(socket.native()));
    if (wake->shut_down)
        return Waited::shut_down;
    const EventSelection selection(static_cast<SOCKET>(socket.native()), network_events);
    if (!selection.selected())
        throw last_error("WSAEventSelect");
    return selection.wait(*wake, timeout);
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

NativeSocket Socket::invalid() noexcept {
    return static_cast<NativeSocket>(INVALID_SOCKET);
}

void Socket::close() noexcept {
    if (handle_ != invalid()) {
        // Before the handle is closed: the system may hand its number to the next socket at once.
        wakes().forget(static_cast<SOCKET>(handle_));
        ::closesocket(static_cast<SOCKET>(handle_));
    }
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
    if (wait_for(listener, FD_ACCEPT, timeout) != Waited::ready)
        return std::nullopt;
    Socket connection(::accept(handle(listener), nullptr, nullptr));
    if (!connection) {
        const int error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAEINTR)
            return std::nullopt;
        throw socket_error("accept", error);
    }
    // Non-blocking, as every stream socket here is: receive_some and send_some wait themselves, and wake up.
    set_blocking(connection, false);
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
    set_blocking(socket, false);
    socket.set_no_delay();
    return socket;
}

void shut_down(const Socket& socket) noexcept {
    if (!socket)
        return;
    try {
        const std::shared_ptr<Wake> wake = wakes().of(handle(socket));
        wake->shut_down = true;
        ::SetEvent(wake->event.native());
    } catch (...) {
        // No event could be made: then no thread waits on this socket either.
    }
    ::shutdown(handle(socket), SD_BOTH);
}

// A socket that is shut down reads as ended, as on POSIX.
bool wait_readable(const Socket& socket, std::chrono::milliseconds timeout) {
    return wait_for(socket, FD_READ | FD_CLOSE, timeout) != Waited::timed_out;
}

std::ptrdiff_t receive_some(const Socket& socket, char* buffer, std::size_t size) {
    return as_if_blocking(handle(socket), FD_READ | FD_CLOSE, SO_RCVTIMEO, 0,
                          [&] { return ::recv(handle(socket), buffer, static_cast<int>(size), 0); });
}

std::ptrdiff_t send_some(const Socket& socket, std::string_view bytes) {
    return as_if_blocking(handle(socket), FD_WRITE | FD_CLOSE, SO_SNDTIMEO, -1,
                          [&] { return ::send(handle(socket), bytes.data(), static_cast<int>(bytes.size()), 0); });
}

Socket datagram_socket() {
    prepare_network();
    return Socket(::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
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
