#include "app/platform_poster.h"

#include "posters/x11/x11_key_poster.h"

namespace ostrelle {

std::unique_ptr<Injector> make_platform_poster() {
    return std::make_unique<X11KeyPoster>();
}

} // namespace ostrelle
