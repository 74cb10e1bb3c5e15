#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace ostrelle {

// Items for the window: many producers (sessions), one consumer (the window). Never blocks a producer for longer
// than a push.
template <typename Item> class UiQueue {
public:
    void put(Item item) {
        std::lock_guard guard(lock_);
        if (keeping_)
            items_.push_back(std::move(item));
    }
    std::optional<Item> take() {
        std::lock_guard guard(lock_);
        if (items_.empty())
            return std::nullopt;
        Item item = std::move(items_.front());
        items_.pop_front();
        return item;
    }
    bool empty() const {
        std::lock_guard guard(lock_);
        return items_.empty();
    }
    // Drops every later item: for a receiver that no window reads, so the queue cannot grow without end.
    void stop_keeping() {
        std::lock_guard guard(lock_);
        keeping_ = false;
        items_.clear();
    }

private:
    bool keeping_ = true;
    mutable std::mutex lock_;
    std::deque<Item> items_;
};

// Status texts for the window's status line.
using UiEvents = UiQueue<std::string>;

} // namespace ostrelle
