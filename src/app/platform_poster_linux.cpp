#include "app/platform_poster.h"

#include "posters/x11/x11_key_poster.h"
#if defined(OSTRELLE_WITH_WAYLAND)
#include "posters/portal/portal_key_poster.h"
#include "posters/wayland/wayland_key_poster.h"
#endif

#include <cstdlib>

namespace ostrelle {
#if defined(OSTRELLE_WITH_WAYLAND)
namespace {

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace
#endif

LinuxPoster choose_linux_poster(std::string_view session_type, std::string_view wayland_display,
                                bool offers_virtual_keyboard) {
    const bool wayland = session_type == "wayland" || (session_type != "x11" && !wayland_display.empty());
    if (!wayland)
        return LinuxPoster::x11;
    return offers_virtual_keyboard ? LinuxPoster::virtual_keyboard : LinuxPoster::portal;
}

LinuxPoster linux_poster_for_this_session() {
#if defined(OSTRELLE_WITH_WAYLAND)
    const std::string_view session_type = environment("XDG_SESSION_TYPE");
    const std::string_view wayland_display = environment("WAYLAND_DISPLAY");
    // Only a Wayland session is worth a connection to the compositor.
    if (choose_linux_poster(session_type, wayland_display, false) == LinuxPoster::x11)
        return LinuxPoster::x11;
    return choose_linux_poster(session_type, wayland_display, offers_virtual_keyboard());
#else
    return LinuxPoster::x11;
#endif
}

std::unique_ptr<Injector> make_platform_poster([[maybe_unused]] const std::filesystem::path& state_directory,
                                               [[maybe_unused]] const OwnWindow& own_window) {
    switch (linux_poster_for_this_session()) {
#if defined(OSTRELLE_WITH_WAYLAND)
    case LinuxPoster::virtual_keyboard:
        return std::make_unique<WaylandKeyPoster>(own_window);
    case LinuxPoster::portal:
        return std::make_unique<PortalKeyPoster>(state_directory, own_window);
#endif
    default:
        break;
    }
    return std::make_unique<X11KeyPoster>();
}

} // namespace ostrelle
