#pragma once

#include <string>

namespace ostrelle {

// The processor architecture as the system names it; empty when it names none.
std::string machine_architecture();
// The system in one line, parts joined by hyphens (name, release, architecture...).
std::string os_description();

#if defined(_WIN32)
// Whether user32 offers SendInput, the call every key event goes through.
bool windows_send_input_available();
#endif

} // namespace ostrelle
