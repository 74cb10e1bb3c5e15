// The entry point of the poster module: the only symbol the program looks up in it.
#include "app/platform_poster.h"
#include "app/poster_module.h"
#include "posters/x11/x11_key_poster.h"
#if defined(OSTRELLE_WITH_WAYLAND)
#include "posters/portal/portal_key_poster.h"
#include "posters/wayland/wayland_key_poster.h"
#endif

#include <cstdlib>
#include <string_view>

namespace ostrelle {
namespace {

#if defined(OSTRELLE_WITH_WAYLAND)
std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}
#endif

// The choice for the session this process runs in, asking the compositor only in a Wayland session.
LinuxPoster linux_poster_for_this_session() {
#if defined(OSTRELLE_WITH_WAYLAND)
    const std::string_view session_type = environment("XDG_SESSION_TYPE");
    const std::string_view wayland_display = environment("WAYLAND_DISPLAY");
    if (choose_linux_poster(session_type, wayland_display, false) == LinuxPoster::x11)
        return LinuxPoster::x11;
    return choose_linux_poster(session_type, wayland_display, offers_virtual_keyboard());
#else
    return LinuxPoster::x11;
#endif
}

std::unique_ptr<Injector> make_poster([[maybe_unused]] const std::filesystem::path& state_directory,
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

bool input_permission() {
    switch (linux_poster_for_this_session()) {
#if defined(OSTRELLE_WITH_WAYLAND)
    case LinuxPoster::virtual_keyboard:
        return offers_virtual_keyboard();
    case LinuxPoster::portal:
        return offers_portal_keyboard();
#endif
    default:
        break;
    }
    return X11KeyPoster().trusted(false);
}

constexpr PosterModuleEntry ENTRY = {THIS_BUILD, make_poster, input_permission};

} // namespace
} // namespace ostrelle

extern "C" OSTRELLE_MODULE_EXPORT const ostrelle::PosterModuleEntry* ostrelle_poster_module() {
    return &ostrelle::ENTRY;
}
