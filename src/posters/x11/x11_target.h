#pragma once

#include "posters/x11/x11_display.h"

#include <chrono>

namespace ostrelle {

// Where the keys of a post go: the focus window, and the top-level window of the same client when that client
// answers _NET_WM_PING (None otherwise).
struct KeyTarget {
    Window focus = None;
    Window pinged = None;
};

// Whether the display is open and offers XTest.
bool offers_xtest(X11Display& display);

// Fails with RuntimeError messages::NO_TARGET_WINDOW unless keys would reach a window of another process (the display
// or XTest is missing, nothing has the focus, or the focus belongs to this process).
KeyTarget find_target(X11Display& display);

// The window that has the keyboard focus now.
Window focus_window(X11Display& display);

// Whether `window` still exists and takes part in _NET_WM_PING.
bool answers_ping(X11Display& display, Window window);

// Pings `window` and waits at most `timeout` for the answer. A client answers pings in order with the events before
// them, so an answer proves it has handled every key event sent before the ping.
bool ping(X11Display& display, Window window, std::chrono::milliseconds timeout);

} // namespace ostrelle
