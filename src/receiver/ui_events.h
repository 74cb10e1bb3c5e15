#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace ostrelle {

// Status texts for the window: many producers (sessions), one consumer (the window). Never blocks a producer
// for longer than a push.
class UiEvents {
public:
    void put(std::string text);
    std::optional<std::string> take();
    bool empty() const;
    // Drops every later text: for a receiver that no window reads, so the queue cannot grow without end.
    void stop_keeping();

private:
    bool keeping_ = true;
    mutable std::mutex lock_;
    std::deque<std::string> texts_;
};

} // namespace ostrelle
