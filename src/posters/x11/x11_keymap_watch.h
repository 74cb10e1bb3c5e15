#pragma once

#include "posters/x11/x11_display.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace ostrelle {

// Watches, through the X RECORD extension, the keyboard-map fetches (core GetKeyboardMapping, XKB GetMap) of every
// connection of the process that owns a window, and the map changes sent on our own connection, in the order the
// server handles them. A fetch that the server handles after a change gives that client the change: keys it looks
// up from then on give the changed keysyms. Every connection of the process counts: Chromium reads its keyboard on
// another connection than the one its window (and the keys) use.
class KeymapWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Starts watching for the process that owns `window`; null when the server lacks RECORD or X-Resource, or the
    // window is gone. `control` is the connection that sends the changes and must outlive the watch.
    static std::unique_ptr<KeymapWatch> start(X11Display& control, Window window);
    ~KeymapWatch();
    KeymapWatch(const KeymapWatch&) = delete;
    KeymapWatch& operator=(const KeymapWatch&) = delete;

    // Counts a change just sent on the control connection; returns its number (1, 2, ...).
    std::uint64_t change_sent() { return ++changes_sent_; }
    std::uint64_t changes_sent() const { return changes_sent_; }

    // Waits until a connection of the process has fetched the map after change `change`; false when none has by
    // `deadline`. A window connection that has closed counts as done.
    bool wait_fetched(std::uint64_t change, Clock::time_point deadline);

private:
    struct Watched;
    explicit KeymapWatch(X11Display& control);
    void intercepted(void* data); // one XRecordInterceptData
    void read_available();

    X11Display& control_;
    std::unique_ptr<X11Display> data_; // RECORD's own connection, busy with the recording
    std::unique_ptr<Watched> watched_;
    std::uint64_t changes_sent_ = 0;
    std::uint64_t changes_seen_ = 0; // our changes in the server's order so far
    std::uint64_t fetched_ = 0;      // the latest change after which a connection of the process fetched
    bool window_closed_ = false;
    bool started_ = false;
};

} // namespace ostrelle
