// Whether keys could be posted on Windows: user32 offers SendInput.
#include "app/diagnostics.h"

#include "platform/system_description.h"

namespace ostrelle {

bool input_permission() {
    return windows_send_input_available();
}

} // namespace ostrelle
