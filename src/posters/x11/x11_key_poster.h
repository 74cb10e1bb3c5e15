#pragma once

#include "posters/injector.h"
#include "posters/x11/x11_spare_keys.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ostrelle {

// Types text into the focused window of an X display through the XTest extension. A character goes through a key
// that gives it in the current layout, group and modifier state (with Shift if need be), or else through a level of a
// spare key code (one without keysyms) borrowed for it. Borrowed keys keep their keysyms after the post and change
// only with proof that the client has looked up the keys typed with them (see Typist); with that proof, they go back
// after IDLE_GIVE_BACK without posts, at give_back and on destruction. Each call opens a connection of its own.
class X11KeyPoster : public Injector {
public:
    static constexpr std::chrono::seconds IDLE_GIVE_BACK{5};
    // How long an application gets to prove that it has taken a change of keys, or looked up the keys typed before
    // one. Long: a busy client (GTK under load re-laying out a long entry) is slow, yet typing on without the proof
    // types wrong characters.
    static constexpr std::chrono::seconds PROOF_TIMEOUT{20};

    // display_name: the display to type into, as XOpenDisplay takes it; empty means $DISPLAY.
    explicit X11KeyPoster(std::string display_name = {});
    ~X11KeyPoster() override; // gives the borrowed key codes back
    X11KeyPoster(const X11KeyPoster&) = delete;
    X11KeyPoster& operator=(const X11KeyPoster&) = delete;

    // Whether the display can be opened and offers XTest; never asks the user anything.
    bool trusted(bool prompt) override;
    // RuntimeError messages::NO_TARGET_WINDOW when the display or XTest is missing, no window has the focus, or the
    // focused window belongs to this process.
    void ready() override;
    // Fails like ready before any key; with RuntimeError messages::NO_FREE_KEY_CODE before any key when the text needs
    // a character the layout lacks and no key code is free for it; with RuntimeError messages::FOCUS_MOVED_WHILE_TYPING
    // when the focus moves to another window while the text is typed; with RuntimeError messages::MAPPING_NOT_TAKEN
    // when the application does not prove in time that it has taken a change of keys,
    // messages::KEYBOARD_CHANGED_WHILE_TYPING when someone else changes the keyboard meanwhile; with OsError
    // messages::KEY_EVENT_REFUSED when the server refuses a request.
    void post(std::u32string_view text, Suffix suffix) override;
    // Gives every borrowed key code back its empty mapping once the keys typed with it are looked up; keeps them (and
    // tries again when idle) when that is not proved within a second.
    void give_back() override;

private:
    void give_back_locked();
    void give_back_when_idle();

    std::string display_name_;
    std::mutex lock_; // guards spares_, left_keymap_, give_back_at_ and stopping_
    std::condition_variable wake_;
    SpareKeys spares_;
    // The keyboard as the last post or give-back left it: a post that finds another one knows that someone else
    // changed it since (the user switched layouts), maybe so recently that the focused client is still at it.
    std::vector<KeySym> left_keymap_;
    std::optional<std::chrono::steady_clock::time_point> give_back_at_;
    bool stopping_ = false;
    std::thread idle_thread_; // runs give_back_when_idle
};

} // namespace ostrelle
