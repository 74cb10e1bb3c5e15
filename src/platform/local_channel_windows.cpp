#include "platform/local_channel.h"

#include "errors.h"
#include "platform/owner_only_access_windows.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace ostrelle {
namespace {

using Clock = std::chrono::steady_clock;

// A client must have sent its whole line by then, and have read its answer and gone after it.
constexpr auto REQUEST_TIME = std::chrono::seconds(2);

std::string open_failure(const std::filesystem::path& directory) {
    return "Cannot open the local channel in '" + directory.string() + "'";
}

WindowsHandle manual_reset_event() {
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        throw last_windows_error("CreateEvent");
    return WindowsHandle(event);
}

// No deadline (the time point's maximum) waits for ever.
DWORD milliseconds_until(Clock::time_point deadline) {
    if (deadline == Clock::time_point::max())
        return INFINITE;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
}

// Every spelling of one folder (relative, short names, other case) gives one name: the folder's final path, folded
// to lower case as the file system ignores case, hashed (FNV-1a). Pipe names are machine-wide; the pipe's access
// list, not its name, keeps other users out.
std::wstring pipe_name(const std::filesystem::path& directory) {
    const std::filesystem::path folder = directory.empty() ? std::filesystem::path(".") : directory;
    const HANDLE opened = ::CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        throw last_windows_error(open_failure(directory));
    const WindowsHandle handle(opened);
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(opened, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length >= path.size()) {
        path.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(opened, path.data(), static_cast<DWORD>(path.size()), 0);
    }
    if (length == 0 || length >= path.size())
        throw last_windows_error(open_failure(directory));
    path.resize(length);
    ::CharLowerBuffW(path.data(), length);
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const wchar_t unit : path) {
        hash ^= static_cast<std::uint16_t>(unit);
        hash *= 0x100000001b3ull;
    }
    wchar_t digits[17];
    std::swprintf(digits, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return std::wstring(L"\\\\.\\pipe\\ostrelle-receiver-") + digits;
}

// Runs one overlapped operation on `file` to its end: false when it failed, `wake` was set, or `deadline` passed
// (then it is cancelled first). `start` begins it and says whether it is done already, pending, or failed.
enum class Started { done, pending, failed };
template <typename Start>
bool overlapped(HANDLE file, Start start, DWORD& transferred, Clock::time_point deadline, HANDLE wake = nullptr) {
    const WindowsHandle done = manual_reset_event();
    OVERLAPPED operation{};
    operation.hEvent = done.get();
    switch (start(&operation)) {
    case Started::failed:
        return false;
    case Started::done:
        return ::GetOverlappedResult(file, &operation, &transferred, FALSE) != 0;
    case Started::pending:
        break;
    }
    const HANDLE events[2] = {done.get(), wake};
    const DWORD woke = ::WaitForMultipleObjects(wake ? 2 : 1, events, FALSE, milliseconds_until(deadline));
    if (woke != WAIT_OBJECT_0) {
        ::CancelIoEx(file, &operation);
        ::GetOverlappedResult(file, &operation, &transferred, TRUE);
        return false;
    }
    return ::GetOverlappedResult(file, &operation, &transferred, FALSE) != 0;
}

// How a ReadFile or WriteFile on an overlapped handle began.
Started began(BOOL result) {
    if (result)
        return Started::done;
    return ::GetLastError() == ERROR_IO_PENDING ? Started::pending : Started::failed;
}

bool write_line(HANDLE pipe, const std::string& text, Clock::time_point deadline, HANDLE wake = nullptr) {
    const std::string line = text + "\n";
    DWORD written = 0;
    const auto start = [&](OVERLAPPED* operation) {
        return began(::WriteFile(pipe, line.data(), static_cast<DWORD>(line.size()), nullptr, operation));
    };
    return overlapped(pipe, start, written, deadline, wake) && written == line.size();
}

// One line without its line feed; nothing on a time-out, an end, an overlong line or a wake-up.
std::optional<std::string> read_line(HANDLE pipe, Clock::time_point deadline, HANDLE wake = nullptr) {
    return read_local_line([&](char* buffer, std::size_t size) -> std::size_t {
        DWORD got = 0;
        const auto start = [&](OVERLAPPED* operation) {
            return began(::ReadFile(pipe, buffer, static_cast<DWORD>(size), nullptr, operation));
        };
        return overlapped(pipe, start, got, deadline, wake) ? got : 0;
    });
}

} // namespace

struct LocalChannelServer::Channel {
    void serve();
    bool wait_for_client();
    void answer_one();

    std::wstring name;
    Answer answer;
    WindowsHandle pipe;
    WindowsHandle stop = manual_reset_event();
    std::thread thread;
};

void LocalChannelServer::Channel::serve() {
    while (::WaitForSingleObject(stop.get(), 0) == WAIT_TIMEOUT) {
        if (wait_for_client())
            answer_one();
        else if (::WaitForSingleObject(stop.get(), 100) != WAIT_TIMEOUT)
            return; // stopped; after any other failure, the next round comes a little later
        ::DisconnectNamedPipe(pipe.get());
    }
}

// A client that came before the wait began is connected already: no operation was started, and no event tells so.
bool LocalChannelServer::Channel::wait_for_client() {
    bool connected_before = false;
    const auto connect = [&](OVERLAPPED* operation) {
        if (::ConnectNamedPipe(pipe.get(), operation))
            return Started::done;
        const DWORD error = ::GetLastError();
        connected_before = error == ERROR_PIPE_CONNECTED;
        return error == ERROR_IO_PENDING ? Started::pending : Started::failed;
    };
    DWORD ignored = 0;
    return overlapped(pipe.get(), connect, ignored, Clock::time_point::max(), stop.get()) || connected_before;
}

void LocalChannelServer::Channel::answer_one() {
    const auto deadline = Clock::now() + REQUEST_TIME;
    const std::optional<std::string> request = read_line(pipe.get(), deadline, stop.get());
    if (!request)
        return;
    std::string reply;
    try {
        reply = answer(*request);
    } catch (const std::exception&) {
        return; // no answer: the client's wait ends it
    }
    if (!write_line(pipe.get(), reply, deadline, stop.get()))
        return;
    // Disconnecting drops what the client has not read yet: wait until it has read and closed its end.
    char rest = 0;
    DWORD got = 0;
    const auto closed = [&](OVERLAPPED* operation) {
        return began(::ReadFile(pipe.get(), &rest, 1, nullptr, operation));
    };
    overlapped(pipe.get(), closed, got, deadline, stop.get());
}

LocalChannelServer::LocalChannelServer(const std::filesystem::path& directory, Answer answer)
    : channel_(std::make_unique<Channel>()) {
    Channel& channel = *channel_;
    const std::string failure = open_failure(directory);
    channel.name = pipe_name(directory);
    channel.answer = std::move(answer);
    OwnerOnlyAccess access(failure);
    // The first instance, or none: a pipe of that name that someone else made first is refused, not joined.
    const HANDLE pipe = ::CreateNamedPipeW(channel.name.c_str(),
                                           PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                           1, LOCAL_LINE_MAX, LOCAL_LINE_MAX, 0, access.attributes());
    if (pipe == INVALID_HANDLE_VALUE)
        throw last_windows_error(failure);
    channel.pipe.reset(pipe);
    channel.thread = std::thread([&channel] { channel.serve(); });
}

LocalChannelServer::~LocalChannelServer() {
    ::SetEvent(channel_->stop.get());
    channel_->thread.join();
}

std::optional<std::string> ask_local_channel(const std::filesystem::path& directory, const std::string& request,
                                             std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    try {
        const std::wstring name = pipe_name(directory);
        HANDLE opened = INVALID_HANDLE_VALUE;
        for (;;) {
            // Identification only: whoever serves the pipe cannot act as this user.
            opened = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
            if (opened != INVALID_HANDLE_VALUE)
                break;
            // Busy with another client: wait for it; no pipe at all: no receiver serves it.
            if (::GetLastError() != ERROR_PIPE_BUSY || !::WaitNamedPipeW(name.c_str(), milliseconds_until(deadline)))
                return std::nullopt;
        }
        const WindowsHandle pipe(opened);
        // Windows lets only the process the user last started or used take the foreground; this one passes that on,
        // so that a receiver asked to come forward does (else its taskbar button only flashes).
        ULONG server = 0;
        if (::GetNamedPipeServerProcessId(pipe.get(), &server))
            ::AllowSetForegroundWindow(server);
        if (!write_line(pipe.get(), request, deadline))
            return std::nullopt;
        return read_line(pipe.get(), deadline);
    } catch (const OsError&) {
        return std::nullopt; // the folder cannot be named: no one can serve it either
    }
}

} // namespace ostrelle
