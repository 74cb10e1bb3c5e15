#pragma once

#include "posters/injector.h"
#include "posters/own_window.h"

#include <memory>
#include <mutex>
#include <string>

namespace ostrelle {

// Types text into the focused Wayland client through the compositor's virtual keyboard (zwp_virtual_keyboard_v1,
// offered by wlroots compositors such as sway). Each post gives the keyboard keymaps that hold exactly the characters
// of the text, so any Unicode text types whatever the user's layout. Characters beyond U+FFFF go through the
// compositor's input method (zwp_input_method_v2) instead, where it offers one that no other program holds and the
// focused field takes text from it: Chromium cuts the character of a key event to 16 bits. The input method is bound
// only for the post that needs it. The connection and its virtual keyboard are kept from one post to the next: a
// keyboard that comes and goes with every post would make the seat's keyboard appear anew each time where it has no
// other, and clients bind to it only after they hear of it, losing the keys sent meanwhile. A broken connection is made
// again at the next call.
class WaylandKeyPoster : public Injector {
public:
    // own_window: whether the receiver's window is in front, which the compositor does not tell; it must outlive the
    // poster. display_name: the compositor's socket as wl_display_connect takes it; empty means $WAYLAND_DISPLAY.
    explicit WaylandKeyPoster(const OwnWindow& own_window, std::string display_name = {});
    ~WaylandKeyPoster() override;

    // Whether the compositor can be reached and offers a seat and the virtual keyboard; never asks the user anything.
    bool trusted(bool prompt) override;
    // RuntimeError messages::NO_TARGET_WINDOW when the compositor or its virtual keyboard is missing, or the receiver's
    // own window is the active one.
    void ready() override;
    // Fails like ready before any key, or with OsError messages::KEY_EVENT_REFUSED when the compositor drops the
    // connection. No key is left held on any path.
    void post(std::u32string_view text, Suffix suffix) override;
    // Lets go of the seat's input method where a post still holds it.
    void give_back() override;

private:
    class Session;
    struct InputMethodRelease;
    Session& session(); // the kept session, made (again) when there is none or its connection broke

    const OwnWindow& own_window_;
    std::string display_name_;
    std::mutex mutex_; // guards session_; posts come from several threads
    std::unique_ptr<Session> session_;
};

// Whether the compositor at `display_name` offers the virtual keyboard (and so WaylandKeyPoster can type there).
bool offers_virtual_keyboard(const std::string& display_name = {});

} // namespace ostrelle
