#include "platform/stop_requests.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ostrelle {
namespace {

// The console calls its handlers on a thread of its own; this is the one StopRequests it reports to.
std::mutex active_lock;
std::condition_variable active_gone;
StopRequests* active = nullptr;

// After a close, log-off or shut-down event the system ends the process as soon as the handler returns: give the
// program the few seconds Windows allows to end in order first.
constexpr auto CLOSE_GRACE = std::chrono::milliseconds(4500);

BOOL WINAPI on_console_event(DWORD event) {
    std::unique_lock guard(active_lock);
    if (!active)
        return FALSE;
    active->request();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        active_gone.wait_for(guard, CLOSE_GRACE, [] { return active == nullptr; });
    return TRUE;
}

} // namespace

struct StopRequests::Watcher {};

StopRequests::StopRequests() : watcher_(std::make_unique<Watcher>()) {
    std::lock_guard guard(active_lock);
    active = this;
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopRequests::~StopRequests() {
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    {
        std::lock_guard guard(active_lock);
        active = nullptr;
    }
    active_gone.notify_all();
}

} // namespace ostrelle
