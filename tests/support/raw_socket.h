#pragma once

#include "platform/socket.h"

#include <chrono>

namespace ostrelle::testing {

// True when the other side closes (or resets) the connection within `within` without sending a single byte.
bool closed_without_a_byte(const Socket& socket, std::chrono::milliseconds within);

} // namespace ostrelle::testing
