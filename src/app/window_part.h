#pragma once

#include "platform/network_interfaces.h"

#include <string>
#include <vector>

namespace ostrelle {

class OwnWindow;
class Receiver;
class ShowRequests;
class StopRequests;

// What the program asks of its window part. The Qt window implements these in a module of its own, so that the core
// needs no toolkit.

// How the window starts, besides its receiver.
struct WindowStart {
    std::string initial_host;
    // The addresses offered beside the host field, the initial one first when it is among them.
    std::vector<InterfaceAddress> host_choices;
    bool minimized = false;
    // What the start at login runs, when the user chooses it in the window.
    std::vector<std::string> login_command;
};

// The receiver's desktop window.
class WindowMode {
public:
    virtual ~WindowMode() = default;
    // Fails with an OsError that suggests --no-ui when no display can be used. Called before anything is built.
    virtual void check_display() = 0;
    // Runs the window on this thread until it is closed, by the user or by a stop request (which it ends alike).
    // Every request of a later start brings the window to the front. The window tells `own_window` whether it is in
    // front.
    virtual void run(Receiver& receiver, const WindowStart& start, OwnWindow& own_window, const StopRequests& stops,
                     ShowRequests& shows) = 0;
    // The modal start-up error box with the desktop-copy text "startup_error"; throws when that text cannot be read.
    virtual void show_startup_error() = 0;
    // A modal box that tells why this start ends.
    virtual void show_message(const std::string& text) = 0;
};

// The GUI toolkit as the diagnostics exercise it.
class DiagnosticsToolkit {
public:
    virtual ~DiagnosticsToolkit() = default;
    // Makes the application and a hidden top-level window that is never shown, and turns a QR code into an image of
    // that window; fails when any of it cannot be done or the image has no width.
    virtual void open() = 0;
    // The toolkit's version text, asked while it is open.
    virtual std::string version() = 0;
    // Destroys everything that open made; harmless when nothing is open.
    virtual void close() = 0;
};

} // namespace ostrelle
