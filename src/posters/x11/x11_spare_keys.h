#pragma once

#include "posters/x11/x11_display.h"
#include "posters/x11/x11_keymap.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <set>
#include <vector>

namespace ostrelle {

// One level of a borrowed key: level 1 types without Shift, level 2 with it.
struct SpareLevel {
    using Clock = std::chrono::steady_clock;

    KeySym keysym = NoSymbol;
    std::uint64_t last_use = 0; // when it was last typed, in the key table's ticks (0: never)
    // Keys typed with it that the client may not have looked up yet. Changing the level's keysym before they are
    // looked up would change what they type.
    bool unproven = false;
    // The window that got them, whether it answers pings, and when they count as looked up where neither a ping
    // answer nor its process can prove it (a client on another machine).
    Window user = None;
    bool answers_ping = false;
    Clock::time_point looked_up_at{};
};

// A key code without keysyms in the user's layout, borrowed to type characters the layout lacks, two per key.
struct SpareKey {
    KeyCode code;
    std::array<SpareLevel, 2> levels{};

    std::array<KeySym, 2> keysyms() const { return {levels[0].keysym, levels[1].keysym}; }
    bool borrowed() const { return levels[0].keysym != NoSymbol || levels[1].keysym != NoSymbol; }
};

// The spare key codes of one display, kept from one post to the next so that a key stays mapped until every event
// typed with it is looked up.
class SpareKeys {
public:
    // Brings the table in line with `keymap`: forgets keys that someone else changed, adds keys that are empty, and
    // takes over keys that a receiver which ended without giving them back left listed on the root window.
    void reconcile(X11Display& display, const Keymap& keymap);

    std::vector<SpareKey>& keys() { return keys_; }
    const std::vector<SpareKey>& keys() const { return keys_; }
    std::set<KeyCode> codes() const;
    bool any_borrowed() const;
    // The next tick of the least-recently-used order.
    std::uint64_t tick() { return ++ticks_; }

    // Lists the key codes that hold keysyms on the root window (removes the list when none does), so that they can
    // be taken back after a crash.
    void publish(X11Display& display) const;

private:
    std::vector<SpareKey> keys_;
    std::uint64_t ticks_ = 0;
};

} // namespace ostrelle
