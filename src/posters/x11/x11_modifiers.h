#pragma once

#include "posters/x11/x11_display.h"

namespace ostrelle {

// Keeps the user's modifier state from changing what a post types, for the life of the object: Caps Lock is unlocked
// (and locked again at the end), since clients turn keysyms that ignore it into capitals, and latched modifiers are
// dropped. What stays in effect (modifiers the user holds, other locks, the group) is read once, for choosing keys.
class TypingModifiers {
public:
    explicit TypingModifiers(X11Display& display);
    ~TypingModifiers();
    TypingModifiers(const TypingModifiers&) = delete;
    TypingModifiers& operator=(const TypingModifiers&) = delete;

    // The modifiers every key event of the post will carry, besides a Shift of its own.
    unsigned int modifiers() const { return modifiers_; }
    int group() const { return group_; }

private:
    X11Display& display_;
    bool relock_caps_ = false;
    unsigned int modifiers_ = 0;
    int group_ = 0;
};

} // namespace ostrelle
