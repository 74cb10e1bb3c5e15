#pragma once

#include "posters/x11/x11_display.h"
#include "posters/x11/x11_keymap.h"
#include "posters/x11/x11_keymap_watch.h"
#include "posters/x11/x11_modifiers.h"
#include "posters/x11/x11_spare_keys.h"
#include "posters/x11/x11_target.h"

#include <memory>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

namespace ostrelle {

// Types keysyms for one post, in rounds. Within a round every borrowed key level keeps one keysym; a round ends when
// the next keysym needs a level that the round already uses. When keys may change, and what proves it, is told once,
// in the README ("How the X11 poster knows"): keys typed with a changed map wait for a fetch of the map by the focused
// process (KeymapWatch), and a level changes only once the keys typed with it are looked up (a ping answer, else the
// client's process asleep).
class Typist {
public:
    // changed_elsewhere: someone else changed the keyboard since this poster last did.
    Typist(X11Display& display, Keymap& keymap, SpareKeys& spares, const KeyTarget& target,
           const TypingModifiers& modifiers, bool changed_elsewhere);
    ~Typist();
    Typist(const Typist&) = delete;
    Typist& operator=(const Typist&) = delete;

    // Fails before any key when a keysym needs a borrowed key and there is none.
    void check_typeable(std::span<const KeySym> keysyms) const;
    // Types `keysyms`; with `stay_focused`, fails when the focus leaves the window it had at the start. RuntimeError
    // messages::MAPPING_NOT_TAKEN when the client does not prove in time what a change needs,
    // messages::KEYBOARD_CHANGED_WHILE_TYPING when someone else changes the keyboard meanwhile.
    void type(std::span<const KeySym> keysyms, bool stay_focused);
    // Asks the client to prove that it has looked up every key typed with a borrowed key, where it answers pings;
    // keys it does not prove wait for another proof before their level changes.
    void confirm_looked_up();

private:
    struct Slot {
        std::size_t key;
        std::size_t level;
    };

    void run_round(const std::vector<Stroke>& strokes, const std::vector<Slot>& changed,
                   const std::vector<std::array<KeySym, 2>>& planned, const std::set<std::size_t>& in_round,
                   bool stay_focused);
    std::optional<Slot> choose(const std::set<std::size_t>& in_round) const;
    bool usable(std::size_t level) const;
    static bool needs_proof(const SpareLevel& level);
    void wait_until_looked_up();
    KeymapWatch* watch();
    void commit_and_wait_taken();
    void settle_change_elsewhere();
    void check_focus();
    void set_shift(bool down);
    void send_key(KeyCode code, bool down);

    X11Display& display_;
    Keymap& keymap_;
    SpareKeys& spares_;
    KeyTarget target_;
    std::unordered_map<KeySym, Stroke> direct_;
    bool user_shift_;
    std::unique_ptr<KeymapWatch> watch_;
    bool watch_tried_ = false;
    std::set<Window> silent_; // windows that let a ping go unanswered in this post
    bool changed_elsewhere_;
    bool shift_down_ = false;
};

// The first and last key code that the poster may borrow (every spare key), or nothing when there is none.
std::optional<std::pair<KeyCode, KeyCode>> spare_range(const std::vector<SpareKey>& keys);

// Returns true once the keys typed with every level of `keys` are looked up: proved by a ping answered by the window
// that got them, or by its process sleeping, having read them (assumed after the quiet time for a client on another
// machine); false when no proof comes by `deadline`.
bool wait_until_looked_up(X11Display& display, std::vector<SpareKey>& keys, std::set<Window>& silent,
                          std::chrono::steady_clock::time_point deadline);

} // namespace ostrelle
