#pragma once

#include "input-method-unstable-v2-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ostrelle {

// Destroys a Wayland object of ours with the function the protocol gives for its type. One overload a type: those
// functions are static inline, which a type shared between files cannot take as a template argument.
struct ProxyDeleter {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
    void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
    void operator()(wl_seat* seat) const { wl_seat_destroy(seat); }
    void operator()(wl_keyboard* keyboard) const { wl_keyboard_destroy(keyboard); }
    void operator()(zwp_virtual_keyboard_manager_v1* manager) const {
        zwp_virtual_keyboard_manager_v1_destroy(manager);
    }
    void operator()(zwp_virtual_keyboard_v1* keyboard) const { zwp_virtual_keyboard_v1_destroy(keyboard); }
    void operator()(zwp_input_method_manager_v2* manager) const { zwp_input_method_manager_v2_destroy(manager); }
    void operator()(zwp_input_method_v2* method) const { zwp_input_method_v2_destroy(method); }
};
template <typename T> using Proxy = std::unique_ptr<T, ProxyDeleter>;

// One connection to the compositor with the globals the Wayland posters use, bound when it offers them: the seat,
// the virtual keyboard manager and the input method manager. The first round trip is made here.
class WaylandConnection {
public:
    // name: the compositor's socket as wl_display_connect takes it; empty means $WAYLAND_DISPLAY. A compositor that
    // cannot be reached leaves a connection that can do nothing (display() null).
    explicit WaylandConnection(const std::string& name);

    bool can_type() const;
    bool seat_has_keyboard() const { return (capabilities_ & WL_SEAT_CAPABILITY_KEYBOARD) != 0; }
    wl_display* display() const { return display_.get(); }
    wl_seat* seat() const { return seat_.get(); }
    zwp_virtual_keyboard_manager_v1* manager() const { return manager_.get(); }
    // The compositor's input methods, or null where it offers none.
    zwp_input_method_manager_v2* input_methods() const { return input_methods_.get(); }

    // Sends what is queued and takes in every answer. OsError messages::KEY_EVENT_REFUSED when the compositor has
    // dropped the connection.
    void roundtrip();

private:
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t);
    static void global_remove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener REGISTRY_LISTENER{global, global_remove};
    static void capabilities(void* data, wl_seat*, std::uint32_t capabilities);
    static void seat_name(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener SEAT_LISTENER{capabilities, seat_name};

    std::uint32_t capabilities_ = 0;

    // Members are destroyed in reverse order: the proxies before the connection they live on.
    Proxy<wl_display> display_;
    Proxy<wl_registry> registry_;
    Proxy<wl_seat> seat_;
    Proxy<zwp_virtual_keyboard_manager_v1> manager_;
    Proxy<zwp_input_method_manager_v2> input_methods_;
};

} // namespace ostrelle
