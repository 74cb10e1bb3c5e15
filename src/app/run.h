#pragma once

#include <string>

namespace ostrelle {

class Receiver;
class StopRequests;

// What the receiver's start needs of a desktop window; the Qt window implements it, so the core needs no toolkit.
class WindowMode {
public:
    virtual ~WindowMode() = default;
    // Fails with an OsError that suggests --no-ui when no display can be used. Called before anything is built.
    virtual void check_display() = 0;
    // Runs the window on this thread until it is closed, by the user or by a stop request (which it ends alike).
    virtual void run(Receiver& receiver, const std::string& initial_host, const StopRequests& stops) = 0;
    // The modal start-up error box with the desktop-copy text "startup_error"; throws when that text cannot be read.
    virtual void show_startup_error() = 0;
};

// The receiver's start: command line, Receiver, host, then headless serving or the window (when `window` is given).
// Returns the exit status.
int run_receiver(int argc, const char* const* argv, WindowMode* window);

} // namespace ostrelle
