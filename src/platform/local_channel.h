#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ostrelle {

// One short request and its answer, one line each, between processes of this user that share a state directory: a
// Unix socket "receiver.sock" in the directory, owner-only (POSIX), or a named pipe derived from the directory's
// full path that only this user may open (Windows). Lines are at most LOCAL_LINE_MAX bytes.
inline constexpr std::size_t LOCAL_LINE_MAX = 256;

// One line without its line feed, gathered from `read_some`, which fills at most the size it is given and returns how
// many bytes came (0 at an end, a time-out or a wake-up); nothing then, or once the line grows past LOCAL_LINE_MAX.
// What the channels of both systems share.
std::optional<std::string> read_local_line(const std::function<std::size_t(char* buffer, std::size_t size)>& read_some);

// Serves the channel of a state directory on a thread of its own, one request at a time, until it is destroyed
// (which wakes and joins that thread, and on POSIX removes the socket). Only the holder of the directory's lock may
// serve: a socket left by a killed holder is replaced.
class LocalChannelServer {
public:
    // Gives the answer to a request (without line feeds); called on the server's thread.
    using Answer = std::function<std::string(const std::string& request)>;

    // OsError "Cannot open the local channel in '<directory>': <reason>" when it cannot listen.
    LocalChannelServer(const std::filesystem::path& directory, Answer answer);
    ~LocalChannelServer();
    LocalChannelServer(const LocalChannelServer&) = delete;
    LocalChannelServer& operator=(const LocalChannelServer&) = delete;

private:
    struct Channel; // the platform's listener, wake-up and thread

    std::unique_ptr<Channel> channel_;
};

// Sends `request` to whoever serves the channel of `directory` and returns the answer; nothing when no one serves it
// or the answer does not come within `timeout`.
std::optional<std::string> ask_local_channel(const std::filesystem::path& directory, const std::string& request,
                                             std::chrono::milliseconds timeout);

} // namespace ostrelle
