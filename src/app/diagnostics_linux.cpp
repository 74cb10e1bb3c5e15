// Whether keys could be posted on Linux, asked of the poster this session would use; posts nothing and asks the user
// nothing.
#include "app/diagnostics.h"

#include "app/platform_poster.h"
#include "posters/x11/x11_key_poster.h"
#if defined(OSTRELLE_WITH_WAYLAND)
#include "posters/portal/portal_key_poster.h"
#include "posters/wayland/wayland_key_poster.h"
#endif

namespace ostrelle {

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

} // namespace ostrelle
