#include "platform/state_directory_lock.h"

#include "errors.h"
#include "platform/file_descriptor_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace ostrelle {

struct StateDirectoryLock::Handle {
    FileDescriptor directory;
};

StateDirectoryLock::StateDirectoryLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
StateDirectoryLock::~StateDirectoryLock() = default;
StateDirectoryLock::StateDirectoryLock(StateDirectoryLock&&) noexcept = default;
StateDirectoryLock& StateDirectoryLock::operator=(StateDirectoryLock&&) noexcept = default;

// flock belongs to the open directory, not to the process: a second open in this process is refused too, and the
// lock goes with the last descriptor, which O_CLOEXEC keeps out of child processes.
std::optional<StateDirectoryLock> StateDirectoryLock::try_take(const std::filesystem::path& directory) {
    const std::filesystem::path path = directory.empty() ? std::filesystem::path(".") : directory;
    const std::string failure = "Cannot lock the state directory '" + directory.string() + "'";
    auto handle = std::make_unique<Handle>();
    handle->directory = FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle->directory)
        throw os_error(failure, errno);
    while (::flock(handle->directory.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return std::nullopt;
        if (errno != EINTR)
            throw os_error(failure, errno);
    }
    return StateDirectoryLock(std::move(handle));
}

} // namespace ostrelle
