#pragma once

#include "posters/injector.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrelle::testing {

// A poster that types nothing but records every call; its answers and failures are set by the test.
// Shared state lives behind a handle so the test keeps watching after the receiver took the poster.
struct PosterLog {
    struct Post {
        std::string text; // UTF-8
        std::string suffix;
    };
    std::mutex lock;
    std::vector<Post> posts;
    int ready_calls = 0;
    int trusted_calls = 0;
    std::atomic<bool> trusted_answer{true};
    std::optional<std::string> ready_failure;   // message of a RuntimeError thrown by ready()
    std::optional<std::string> post_failure;    // message of an OsError thrown by post()
    std::chrono::milliseconds post_duration{0}; // how long one post takes
    std::atomic<int> posting{0};                // posts in progress right now
    std::atomic<bool> overlapped{false};        // two posts ever ran at once
    std::function<void()> on_post;              // runs inside post, before it returns
    std::string refusal;                        // what refusal() answers; guarded by lock

    std::vector<Post> snapshot() {
        std::lock_guard guard(lock);
        return posts;
    }
};

class RecordingPoster : public Injector {
public:
    explicit RecordingPoster(std::shared_ptr<PosterLog> log) : log_(std::move(log)) {}
    bool trusted(bool prompt) override;
    void ready() override;
    void post(std::u32string_view text, Suffix suffix) override;
    std::string refusal() const override;

private:
    std::shared_ptr<PosterLog> log_;
};

} // namespace ostrelle::testing
