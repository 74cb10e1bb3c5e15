#include "platform/local_channel.h"

#include "errors.h"
#include "platform/file_descriptor_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace ostrelle {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* SOCKET_NAME = "receiver.sock";
// A client must have sent its whole line by then, so that a silent one cannot hold the channel.
constexpr auto REQUEST_TIME = std::chrono::seconds(2);
constexpr int BACKLOG = 4;

std::string open_failure(const std::filesystem::path& directory) {
    return "Cannot open the local channel in '" + directory.string() + "'";
}

void set_close_on_exec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0)
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// The socket's address in the directory. A path too long for sun_path is reached on Linux through a descriptor of
// the directory ("/proc/self/fd/N/receiver.sock"), which the address keeps open.
class SocketAddress {
public:
    explicit SocketAddress(const std::filesystem::path& directory) {
        const std::filesystem::path folder = directory.empty() ? std::filesystem::path(".") : directory;
        std::string path = (folder / SOCKET_NAME).string();
        if (path.size() >= sizeof address_.sun_path) {
#if defined(__linux__)
            directory_ = FileDescriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!directory_)
                throw os_error(open_failure(directory), errno);
            path = "/proc/self/fd/" + std::to_string(directory_.get()) + "/" + SOCKET_NAME;
#else
            throw OsError(open_failure(directory) + ": its path is too long for a local socket");
#endif
        }
        address_.sun_family = AF_UNIX;
        std::memcpy(address_.sun_path, path.c_str(), path.size() + 1);
    }

    const sockaddr* get() const {
        return reinterpret_cast<const sockaddr*>(&address_);
    }
    socklen_t size() const {
        return sizeof address_;
    }
    const char* path() const {
        return address_.sun_path;
    }

private:
    sockaddr_un address_{};
    FileDescriptor directory_;
};

FileDescriptor local_socket() {
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM, 0));
    if (socket) {
        set_close_on_exec(socket.get());
#if defined(SO_NOSIGPIPE)
        const int on = 1;
        ::setsockopt(socket.get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    }
    return socket;
}

// The peer runs as this user: the directory's mode keeps others out already, this holds where it is looser.
bool same_user(int fd) {
#if defined(__linux__)
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(fd, &uid, &gid) == 0 && uid == ::geteuid();
#endif
}

bool send_line(int fd, const std::string& text) {
    const std::string line = text + "\n";
#if defined(MSG_NOSIGNAL)
    constexpr int flags = MSG_NOSIGNAL; // a vanished peer fails this send, not the process
#else
    constexpr int flags = 0;
#endif
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t written = ::send(fd, line.data() + sent, line.size() - sent, flags);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        sent += static_cast<std::size_t>(written);
    }
    return true;
}

// One line without its line feed, read before `deadline`; nothing on a time-out, an end, an overlong line, or
// when `wake` (if any) becomes readable.
std::optional<std::string> read_line(int fd, Clock::time_point deadline, int wake = -1) {
    return read_local_line([&](char* buffer, std::size_t size) -> std::size_t {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return 0;
            pollfd ready[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
            const int count = ::poll(ready, wake >= 0 ? 2 : 1, static_cast<int>(left.count()) + 1);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 || (wake >= 0 && ready[1].revents != 0))
                return 0;
            if (count == 0)
                continue;
            const ssize_t got = ::recv(fd, buffer, size, 0);
            if (got < 0 && errno == EINTR)
                continue;
            return got > 0 ? static_cast<std::size_t>(got) : 0;
        }
    });
}

} // namespace

struct LocalChannelServer::Channel {
    Channel(const std::filesystem::path& directory, Answer answer_line)
        : address(directory), answer(std::move(answer_line)) {}

    void serve();

    SocketAddress address;
    Answer answer;
    FileDescriptor listener;
    FileDescriptor wake_read;
    FileDescriptor wake_write;
    std::thread thread;
};

void LocalChannelServer::Channel::serve() {
    for (;;) {
        pollfd ready[2] = {{listener.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (ready[1].revents != 0)
            return;
        FileDescriptor peer(::accept(listener.get(), nullptr, nullptr));
        if (!peer)
            continue;
        set_close_on_exec(peer.get());
        if (!same_user(peer.get()))
            continue;
        const std::optional<std::string> request = read_line(peer.get(), Clock::now() + REQUEST_TIME, wake_read.get());
        if (!request)
            continue;
        try {
            send_line(peer.get(), answer(*request));
        } catch (const std::exception&) {
            // no answer: the client's wait ends it
        }
    }
}

LocalChannelServer::LocalChannelServer(const std::filesystem::path& directory, Answer answer)
    : channel_(std::make_unique<Channel>(directory, std::move(answer))) {
    Channel& channel = *channel_;
    const std::string failure = open_failure(directory);
    // Whatever is there was left by a holder of the lock that was killed: the caller holds it now.
    if (::unlink(channel.address.path()) != 0 && errno != ENOENT)
        throw os_error(failure, errno);
    channel.listener = local_socket();
    if (!channel.listener)
        throw os_error(failure, errno);
    // The directory is the owner's alone; the socket is made so too, for a directory whose mode was loosened.
    if (::bind(channel.listener.get(), channel.address.get(), channel.address.size()) != 0)
        throw os_error(failure, errno);
    if (::chmod(channel.address.path(), 0600) != 0 || ::listen(channel.listener.get(), BACKLOG) != 0) {
        const int error = errno;
        ::unlink(channel.address.path());
        throw os_error(failure, error);
    }
    int wake[2];
    if (::pipe(wake) != 0) {
        const int error = errno;
        ::unlink(channel.address.path());
        throw os_error(failure, error);
    }
    channel.wake_read = FileDescriptor(wake[0]);
    channel.wake_write = FileDescriptor(wake[1]);
    set_close_on_exec(wake[0]);
    set_close_on_exec(wake[1]);
    channel.thread = std::thread([&channel] { channel.serve(); });
}

LocalChannelServer::~LocalChannelServer() {
    const char wake = 1;
    while (::write(channel_->wake_write.get(), &wake, 1) < 0 && errno == EINTR) {
    }
    channel_->thread.join();
    ::unlink(channel_->address.path());
}

std::optional<std::string> ask_local_channel(const std::filesystem::path& directory, const std::string& request,
                                             std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    try {
        const SocketAddress address(directory);
        const FileDescriptor socket = local_socket();
        // A full backlog holds a blocking connect back for at most this long.
        const timeval limit{static_cast<time_t>(timeout.count() / 1000),
                            static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
        ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (!socket || ::connect(socket.get(), address.get(), address.size()) != 0)
            return std::nullopt; // no socket (no receiver), or one left by a killed receiver
        if (!send_line(socket.get(), request))
            return std::nullopt;
        return read_line(socket.get(), deadline);
    } catch (const OsError&) {
        return std::nullopt; // no address can be made for it: no one can serve it either
    }
}

} // namespace ostrelle
