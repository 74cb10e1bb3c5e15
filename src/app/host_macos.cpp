#include "app/host.h"

namespace ostrelle {

std::optional<std::string> platform_preferred_address() {
    return macos_wifi_address(run_process);
}

} // namespace ostrelle
