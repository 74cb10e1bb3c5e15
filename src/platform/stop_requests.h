#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

namespace ostrelle {

// From its making on, Ctrl+C and a termination request no longer end the process outright: they are collected here,
// so that the program can end in order. POSIX: SIGINT and SIGTERM. Windows: Ctrl+C, Ctrl+Break and the console's
// close, log-off and shut-down. Make it before any other thread starts (POSIX threads inherit the blocked signals),
// and only one at a time.
class StopRequests {
public:
    StopRequests();
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // Blocks until a stop is requested.
    void wait();
    bool requested() const;
    // Asks for a stop from within the program.
    void request();

private:
    struct Watcher; // the platform's way of hearing the requests

    mutable std::mutex lock_; // guards requested_
    std::condition_variable changed_;
    bool requested_ = false;
    std::unique_ptr<Watcher> watcher_;
};

} // namespace ostrelle
