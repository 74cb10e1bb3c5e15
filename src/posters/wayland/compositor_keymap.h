#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace ostrelle {

// The keymap a Wayland compositor gives its clients' keyboards, read as a client that binds the seat's keyboard and
// shows no surface. The connection stays open so that a keymap the compositor sends later (a layout added or changed
// in the desktop's settings) replaces the one read before.
class CompositorKeymap {
public:
    // display_name: the compositor's socket as wl_display_connect takes it; empty means $WAYLAND_DISPLAY. A compositor
    // that cannot be reached gives no keymap rather than an error: the poster refuses to type without one.
    explicit CompositorKeymap(const std::string& display_name);
    ~CompositorKeymap();
    CompositorKeymap(const CompositorKeymap&) = delete;
    CompositorKeymap& operator=(const CompositorKeymap&) = delete;

    // The keymap text as last sent, after taking in what the compositor has sent meanwhile. Waits up to `wait` for
    // the first one: a seat gets its keyboard only once one exists, on a headless desktop the portal's virtual one.
    std::optional<std::string> current(std::chrono::milliseconds wait);

private:
    class Connection;
    std::unique_ptr<Connection> connection_;
};

} // namespace ostrelle
