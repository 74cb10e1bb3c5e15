#pragma once

#include "posters/x11/x11_display.h"

#include <X11/XKBlib.h>

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace ostrelle {

// One key press that types a keysym: a key code, with or without Shift.
struct Stroke {
    KeyCode code;
    bool shift;
};

// The server's keyboard as one post sees it: the XKB map of every key, read once, changed locally with set and
// written back with commit.
class Keymap {
public:
    // Reads the map; OsError messages::KEY_EVENT_REFUSED when the server refuses it or lacks XKB.
    explicit Keymap(X11Display& display);
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;

    int first_code() const;
    int last_code() const;
    bool is_modifier(KeyCode code) const { return modifier_keys_.contains(code); }
    // A key that gives no keysym at all.
    bool is_empty(KeyCode code) const;
    // The keysyms of a key with one group and at most two levels (NoSymbol where it has none), as the poster
    // borrows keys; nothing for any other key.
    std::optional<std::array<KeySym, 2>> levels(KeyCode code) const;
    // A Shift key of the modifier map, or 0.
    KeyCode shift_key() const { return shift_key_; }
    // Every key's keysyms, key by key, each list led by its length: two reads are equal when no key changed between.
    std::vector<KeySym> all_keysyms() const;

    // The keysyms that keys (other than `excluded`) give under `modifiers` in `group`, without or else with Shift.
    std::unordered_map<KeySym, Stroke> direct_strokes(const std::set<KeyCode>& excluded, unsigned int modifiers,
                                                      int group) const;

    // Makes `code` a two-level key (Shift selects the second) with `levels`, or a key without keysyms when both are
    // NoSymbol (sent with commit).
    void set(KeyCode code, const std::array<KeySym, 2>& levels);
    // Sends the keys `first` to `last` as they are now in one request, when any of them changed since the last commit
    // or with `always`. Clients fetch the range a notification names; sending every key the poster may borrow each
    // time means that any fetch after a change brings all of it. RuntimeError messages::KEYBOARD_CHANGED_WHILE_TYPING
    // before sending when someone else changed the keyboard since it was read: the keys sent would undo that, and the
    // keys typed would be wrong.
    void commit(KeyCode first, KeyCode last, bool always);

private:
    struct Free {
        void operator()(XkbDescPtr description) const noexcept { XkbFreeKeyboard(description, 0, True); }
    };

    X11Display& display_;
    std::unique_ptr<XkbDescRec, Free> xkb_;
    std::set<KeyCode> modifier_keys_;
    KeyCode shift_key_ = 0;
    std::vector<KeySym> on_server_; // all_keysyms() as the server should have them
    bool changed_ = false;          // since the last commit
};

} // namespace ostrelle
