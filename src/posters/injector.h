#pragma once

#include "posters/suffix.h"

#include <memory>
#include <string>
#include <string_view>

namespace ostrelle {

// The key poster contract. `ready` and `post` are only ever called with the receiver's input lock held.
class Injector {
public:
    virtual ~Injector() = default;

    // Whether this process may post input into other applications; with `prompt`, the system may ask the user.
    virtual bool trusted(bool prompt) = 0;

    // Fails (with a message meant for the user) when keys must not be posted now. By default always ready.
    virtual void ready() {}

    // Types the characters of `text`, then the key that `suffix` names (none for Suffix::none).
    virtual void post(std::u32string_view text, Suffix suffix) = 0;

    // Returns whatever the poster borrowed from the system for typing (spare key codes under X11); called when input
    // is disarmed and when the receiver closes. Posting later borrows again. By default there is nothing to return.
    virtual void give_back() {}

    // Why the last `trusted` answered false, for the user, when the poster knows more than that typing is not allowed
    // (the desktop's portal is missing, the user refused); empty otherwise.
    virtual std::string refusal() const { return {}; }
};

} // namespace ostrelle
