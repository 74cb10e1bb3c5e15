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
// that gives it in the current layout, group and modifier state (with Shift if need be), or else through a spare key
// code (one without keysyms) borrowed for it. Clients look a key code up only when they handle its event, so a
// borrowed key keeps its keysym after the post and is changed or given back only once every event typed with it is
// known, or safely assumed, to be looked up: when a later text needs it, after IDLE_GIVE_BACK without posts, at
// give_back and on destruction. Each call opens a connection of its own.
class X11KeyPoster : public Injector {
public:
    static constexpr std::chrono::seconds IDLE_GIVE_BACK{5};

    // display_name: the display to type into, as XOpenDisplay takes it; empty means $DISPLAY.
    explicit X11KeyPoster(std::string display_name = {});
    ~X11KeyPoster() override; // gives the borrowed key codes back
    X11KeyPoster(const X11KeyPoster&) = delete;
    X11KeyPoster& operator=(const X11KeyPoster&) = delete;

    // Whether the display can be opened and offers XTest; never asks the user anything.
    bool trusted(bool prompt) override;
    // RuntimeError "T1041" when the display or XTest is missing, no window has the focus, or the focused window
    // belongs to this process.
    void ready() override;
    // Fails like ready before any key; with RuntimeError "T1078" before any key when the text needs a character
    // the layout lacks and no key code is free for it; with RuntimeError "T1077" when the focus moves to another
    // window while the text is typed; with OsError "T1042" when the server refuses a request.
    void post(const std::string& text, Suffix suffix) override;
    // Gives every borrowed key code back its empty mapping, once the keys typed with it are looked up.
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
