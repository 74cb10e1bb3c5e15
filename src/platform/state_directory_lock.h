#pragma once

#include <filesystem>
#include <memory>
#include <optional>

namespace ostrelle {

// An exclusive lock on a state directory, held for the life of the object, so that one receiver at a time uses its
// identity and ledger. The system releases it when the process ends in any way, a crash included, so a killed
// receiver never blocks the next start. POSIX: flock on the directory itself (nothing is written into it). Windows:
// LockFileEx on "receiver.lock" in it. Not inherited by child processes.
class StateDirectoryLock {
public:
    // Takes the lock of `directory`, which must exist (empty: the current directory), or returns nothing while another
    // process holds it. OsError "Cannot lock the state directory '<directory>': <the system's reason>".
    static std::optional<StateDirectoryLock> try_take(const std::filesystem::path& directory);

    ~StateDirectoryLock();
    StateDirectoryLock(StateDirectoryLock&&) noexcept;
    StateDirectoryLock& operator=(StateDirectoryLock&&) noexcept;

private:
    struct Handle; // the platform's open file

    explicit StateDirectoryLock(std::unique_ptr<Handle> handle);

    std::unique_ptr<Handle> handle_;
};

} // namespace ostrelle
