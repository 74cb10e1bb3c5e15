#pragma once

#include "platform/local_channel.h"
#include "platform/state_directory_lock.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>

namespace ostrelle {

// One receiver per state directory: the start that takes the directory's lock serves; a later start finds it held
// and asks that receiver, over the directory's local channel, to bring its window to the front.

// Makes the state directory when it is missing and takes its lock; nothing while another receiver holds it. OsError
// when the directory cannot be made or locked.
std::optional<StateDirectoryLock> claim_state_directory(const std::filesystem::path& directory);

// Later starts' requests to bring the window to the front: put on the channel's thread, taken by the window's.
class ShowRequests {
public:
    void request() { pending_ = true; }
    // True when one came since the last call.
    bool take() { return pending_.exchange(false); }

private:
    std::atomic<bool> pending_{false};
};

// Answers later starts for as long as it lives, over the local channel of the receiver's state directory: with a
// window (`shows` given) the request is passed on and answered as shown, without one (headless) it is answered that
// there is no window. A channel that cannot be opened is told on standard error; the receiver serves phones all the
// same, and only later starts miss it.
class LaterStarts {
public:
    LaterStarts(const std::filesystem::path& directory, ShowRequests* shows);

private:
    std::optional<LocalChannelServer> channel_;
};

// What a later start in window mode learnt from the receiver that holds the lock.
enum class RunningReceiver { showed_its_window, has_no_window, not_answering };

// The lock of the state directory for a start in window mode, or what the receiver that holds it did when asked
// to show its window. A receiver that is still starting opens its channel a moment after it took the lock, and one
// that ends meanwhile frees it: both are waited for, up to `patience`.
struct WindowClaim {
    std::optional<StateDirectoryLock> lock;
    RunningReceiver running = RunningReceiver::not_answering;
};
WindowClaim claim_for_window(const std::filesystem::path& directory, std::chrono::milliseconds patience);

} // namespace ostrelle
