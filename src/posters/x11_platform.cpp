#include "posters/injector.h"
#include "posters/x11_key_poster.h"

namespace ostrelle {

std::unique_ptr<Injector> platform_injector() {
    return std::make_unique<X11KeyPoster>();
}

} // namespace ostrelle
