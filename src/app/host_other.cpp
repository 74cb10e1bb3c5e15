#include "app/host.h"

namespace ostrelle {

// Only macOS has a preferred interface worth asking about; elsewhere the routed address serves.
std::optional<std::string> platform_preferred_address() {
    return std::nullopt;
}

} // namespace ostrelle
