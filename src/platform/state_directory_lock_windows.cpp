#include "platform/state_directory_lock.h"

#include "errors.h"
#include "platform/owner_only_access_windows.h"

#include <windows.h>

namespace ostrelle {

struct StateDirectoryLock::Handle {
    WindowsHandle file;
};

StateDirectoryLock::StateDirectoryLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
StateDirectoryLock::~StateDirectoryLock() = default;
StateDirectoryLock::StateDirectoryLock(StateDirectoryLock&&) noexcept = default;
StateDirectoryLock& StateDirectoryLock::operator=(StateDirectoryLock&&) noexcept = default;

// A directory cannot be locked with LockFileEx: a file of its own in it is. It stays after the receiver ends; the
// lock on its first byte goes with the handle, which no child process inherits.
std::optional<StateDirectoryLock> StateDirectoryLock::try_take(const std::filesystem::path& directory) {
    const std::string failure = "Cannot lock the state directory '" + directory.string() + "'";
    OwnerOnlyAccess access(failure);
    const std::filesystem::path file = directory / "receiver.lock";
    const HANDLE opened = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, access.attributes(),
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        throw last_windows_error(failure);
    auto handle = std::make_unique<Handle>();
    handle->file.reset(opened);
    OVERLAPPED first_byte{};
    if (!::LockFileEx(opened, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first_byte)) {
        if (::GetLastError() == ERROR_LOCK_VIOLATION)
            return std::nullopt;
        throw last_windows_error(failure);
    }
    return StateDirectoryLock(std::move(handle));
}

} // namespace ostrelle
