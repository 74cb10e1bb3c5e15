#pragma once

#include "posters/injector.h"

#include <string>
#include <string_view>

namespace ostrelle {

// Types text into the focused window of an X display through the XTest extension. Each character goes through a
// key that already produces it in the current layout and group (with Shift if need be), or else through a spare key
// code (one without keysyms) that is mapped to the character for the post and given back its empty mapping
// afterwards. Each call opens a connection of its own and closes it before it returns; nothing is kept between calls.
class X11KeyPoster : public Injector {
public:
    // display_name: the display to type into, as XOpenDisplay takes it; empty means $DISPLAY.
    explicit X11KeyPoster(std::string display_name = {});

    // Whether the display can be opened and offers XTest; never asks the user anything.
    bool trusted(bool prompt) override;
    // RuntimeError "T1041" when the display or XTest is missing, no window has the focus, or the focused window
    // belongs to this process.
    void ready() override;
    // Fails like ready before any key, or with OsError "T1042" when the server refuses a request or no key code is
    // free for a character the layout lacks.
    void post(const std::string& text, Suffix suffix) override;

private:
    std::string display_name_;
};

} // namespace ostrelle
