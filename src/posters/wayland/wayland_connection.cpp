#include "posters/wayland/wayland_connection.h"

#include "errors.h"
#include "localization/message_ids.h"
#include "localization/messages.h"

#include <cstring>

namespace ostrelle {

WaylandConnection::WaylandConnection(const std::string& name)
    : display_(wl_display_connect(name.empty() ? nullptr : name.c_str())) {
    if (!display_)
        return;
    registry_.reset(wl_display_get_registry(display_.get()));
    wl_registry_add_listener(registry_.get(), &REGISTRY_LISTENER, this);
    if (wl_display_roundtrip(display_.get()) < 0)
        registry_.reset();
}

bool WaylandConnection::can_type() const {
    return display_ && seat_ && manager_ && wl_display_get_error(display_.get()) == 0;
}

void WaylandConnection::roundtrip() {
    if (!display_ || wl_display_roundtrip(display_.get()) < 0)
        throw OsError(t(messages::KEY_EVENT_REFUSED));
}

void WaylandConnection::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                               std::uint32_t) {
    auto* self = static_cast<WaylandConnection*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_) {
        self->seat_.reset(static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1)));
        wl_seat_add_listener(self->seat_.get(), &SEAT_LISTENER, self);
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        self->manager_.reset(static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1)));
    } else if (std::strcmp(interface, zwp_input_method_manager_v2_interface.name) == 0) {
        self->input_methods_.reset(static_cast<zwp_input_method_manager_v2*>(
            wl_registry_bind(registry, name, &zwp_input_method_manager_v2_interface, 1)));
    }
}

void WaylandConnection::capabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    static_cast<WaylandConnection*>(data)->capabilities_ = capabilities;
}

} // namespace ostrelle
