#pragma once

#include "posters/x11/x11_display.h"

#include <X11/XKBlib.h>

#include <memory>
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
    // Reads the map; OsError "T1042" when the server refuses it or lacks XKB.
    explicit Keymap(X11Display& display);
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;

    int first_code() const;
    int last_code() const;
    bool is_modifier(KeyCode code) const { return modifier_keys_.contains(code); }
    // A key that gives no keysym at all.
    bool is_empty(KeyCode code) const;
    // The keysym a key gives on every level and group when it gives exactly one, otherwise NoSymbol.
    KeySym sole_keysym(KeyCode code) const;
    // A Shift key of the modifier map, or 0.
    KeyCode shift_key() const { return shift_key_; }
    // Every key's keysyms, key by key, each list led by its length: two reads are equal when no key changed between.
    std::vector<KeySym> all_keysyms() const;

    // The keysyms that keys (other than `excluded`) give under `modifiers` in `group`, without or else with Shift.
    std::unordered_map<KeySym, Stroke> direct_strokes(const std::set<KeyCode>& excluded, unsigned int modifiers,
                                                      int group) const;

    // Makes `code` give `keysym` on every level and in every group, or no keysym for NoSymbol (sent with commit).
    void set(KeyCode code, KeySym keysym);
    // Sends every change since the last commit in one request (none when nothing changed).
    void commit();

private:
    struct Free {
        void operator()(XkbDescPtr description) const noexcept { XkbFreeKeyboard(description, 0, True); }
    };

    X11Display& display_;
    std::unique_ptr<XkbDescRec, Free> xkb_;
    std::set<KeyCode> modifier_keys_;
    KeyCode shift_key_ = 0;
    int changed_first_ = -1; // the range of keys changed since the last commit
    int changed_last_ = -1;
};

} // namespace ostrelle
