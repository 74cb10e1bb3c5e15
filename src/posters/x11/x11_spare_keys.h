#pragma once

#include "posters/x11/x11_display.h"
#include "posters/x11/x11_keymap.h"

#include <chrono>
#include <set>
#include <vector>

namespace ostrelle {

// A key code without keysyms in the user's layout, which the poster borrows to type characters the layout lacks.
struct SpareKey {
    using Clock = std::chrono::steady_clock;

    KeyCode code;
    KeySym keysym = NoSymbol; // what it gives now; NoSymbol: nothing, as before it was borrowed
    Clock::time_point last_use{};
    // A client looks a key up only when it handles the key event. From this moment on, the last use counts as looked
    // up even without proof; a ping answered by `user` proves it earlier.
    Clock::time_point looked_up_at{};
    Window user = None; // the window (answering pings) that got the last key typed with it, or None
};

// The spare key codes of one display, kept from one post to the next so that a key stays mapped until every event
// typed with it can no longer be looked up.
class SpareKeys {
public:
    // Brings the table in line with `keymap`: forgets keys that someone else changed, adds keys that are empty, and
    // takes over keys that a receiver which ended without giving them back left listed on the root window.
    void reconcile(X11Display& display, const Keymap& keymap);

    std::vector<SpareKey>& keys() { return keys_; }
    std::set<KeyCode> codes() const;
    bool any_borrowed() const;

    // Lists the key codes that hold keysyms on the root window (removes the list when none does), so that they can
    // be taken back after a crash.
    void publish(X11Display& display) const;

private:
    std::vector<SpareKey> keys_;
};

} // namespace ostrelle
