#include "posters/x11/x11_modifiers.h"

#include <X11/XKBlib.h>

namespace ostrelle {

TypingModifiers::TypingModifiers(X11Display& display) : display_(display) {
    Display* const x = display_.get();
    XkbStateRec state{};
    if (XkbGetState(x, XkbUseCoreKbd, &state) != Success) {
        display_.take_error();
        return;
    }
    group_ = state.group;
    if (state.latched_mods != 0)
        XkbLatchModifiers(x, XkbUseCoreKbd, state.latched_mods, 0);
    relock_caps_ = (state.locked_mods & LockMask) != 0;
    if (relock_caps_)
        XkbLockModifiers(x, XkbUseCoreKbd, LockMask, 0);
    modifiers_ = (state.base_mods | state.locked_mods) & ~static_cast<unsigned int>(relock_caps_ ? LockMask : 0);
}

TypingModifiers::~TypingModifiers() {
    // Key events carry the modifier state of their moment, so locking again after the last key changes none of them.
    if (relock_caps_) {
        XkbLockModifiers(display_.get(), XkbUseCoreKbd, LockMask, LockMask);
        display_.sync();
    }
}

} // namespace ostrelle
