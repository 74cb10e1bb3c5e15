#include "platform/stop_requests.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

namespace ostrelle {

// A thread of its own takes the signals with sigwait: every other thread keeps them blocked, so no system call of
// theirs is ever interrupted and no handler runs at an awkward moment.
struct StopRequests::Watcher {
    sigset_t signals{};
    std::atomic<bool> ending{false};
    std::thread thread;
};

StopRequests::StopRequests() : watcher_(std::make_unique<Watcher>()) {
    sigemptyset(&watcher_->signals);
    sigaddset(&watcher_->signals, SIGINT);
    sigaddset(&watcher_->signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &watcher_->signals, nullptr);
    watcher_->thread = std::thread([this] {
        for (;;) {
            int number = 0;
            if (sigwait(&watcher_->signals, &number) != 0)
                continue;
            if (watcher_->ending)
                return;
            request();
        }
    });
}

// The signals stay blocked: one that comes while the program ends changes nothing.
StopRequests::~StopRequests() {
    watcher_->ending = true;
    pthread_kill(watcher_->thread.native_handle(), SIGTERM);
    watcher_->thread.join();
}

} // namespace ostrelle
