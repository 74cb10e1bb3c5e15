#pragma once

#include "app/host.h"

#include <functional>
#include <string>
#include <vector>

namespace ostrelle {

class Receiver;
class ShowRequests;
class StopRequests;

// How the window starts, besides its receiver.
struct WindowStart {
    std::string initial_host;
    // The addresses offered beside the host field, the initial one first when it is among them.
    std::vector<InterfaceAddress> host_choices;
    bool minimized = false;
    // What the start at login runs, when the user chooses it in the window.
    std::vector<std::string> login_command;
};

// What the receiver's start needs of a desktop window; the Qt window implements it, so the core needs no toolkit.
class WindowMode {
public:
    virtual ~WindowMode() = default;
    // Fails with an OsError that suggests --no-ui when no display can be used. Called before anything is built.
    virtual void check_display() = 0;
    // Runs the window on this thread until it is closed, by the user or by a stop request (which it ends alike).
    // Every request of a later start brings the window to the front.
    virtual void run(Receiver& receiver, const WindowStart& start, const StopRequests& stops, ShowRequests& shows) = 0;
    // The modal start-up error box with the desktop-copy text "startup_error"; throws when that text cannot be read.
    virtual void show_startup_error() = 0;
    // A modal box that tells why this start ends.
    virtual void show_message(const std::string& text) = 0;
};

// Gives the window, made on first need; null when the window part is not installed. May fail like WindowModule::load.
using WindowLoader = std::function<WindowMode*()>;

// The receiver's start: command line, the state directory's lock, Receiver, host, then headless serving or the
// window, which `load_window` is asked for only when the window is wanted. Returns the exit status.
int run_receiver(int argc, const char* const* argv, const WindowLoader& load_window);

} // namespace ostrelle
