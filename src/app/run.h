#pragma once

#include "app/window_part.h"

#include <functional>

namespace ostrelle {

// Gives the window, made on first need; fails with the reason when there is none to give (not installed, broken).
using WindowLoader = std::function<WindowMode&()>;

// The receiver's start: command line, the state directory's lock, Receiver, host, then headless serving or the
// window, which `load_window` is asked for only when the window is wanted. Returns the exit status.
int run_receiver(int argc, const char* const* argv, const WindowLoader& load_window);

} // namespace ostrelle
