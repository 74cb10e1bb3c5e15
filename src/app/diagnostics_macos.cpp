// Whether keys could be posted on macOS: AXIsProcessTrusted, which never asks the user.
#include "app/diagnostics.h"

#include "posters/macos/quartz_input.h"

namespace ostrelle {

bool input_permission() {
    return system_quartz_input()->is_process_trusted();
}

} // namespace ostrelle
