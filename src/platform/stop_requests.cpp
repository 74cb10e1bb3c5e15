#include "platform/stop_requests.h"

namespace ostrelle {

void StopRequests::wait() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return requested_; });
}

bool StopRequests::requested() const {
    std::lock_guard guard(lock_);
    return requested_;
}

void StopRequests::request() {
    {
        std::lock_guard guard(lock_);
        requested_ = true;
    }
    changed_.notify_all();
}

} // namespace ostrelle
