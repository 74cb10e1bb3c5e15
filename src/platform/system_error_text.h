#pragma once

#include <string>

namespace ostrelle {

// The system's own words for a Windows error code (GetLastError, WSAGetLastError), in UTF-8 on one line.
std::string system_error_text(unsigned long code);

} // namespace ostrelle
