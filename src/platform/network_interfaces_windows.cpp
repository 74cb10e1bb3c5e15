#include "platform/network_interfaces.h"

namespace ostrelle {

// GetAdaptersAddresses would list them. Until that is written and tried on Windows, the routed address and the
// editable host field serve there, as before.
std::vector<InterfaceAddress> interface_addresses() {
    return {};
}

} // namespace ostrelle
