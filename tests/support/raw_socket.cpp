#include "support/raw_socket.h"

namespace ostrelle::testing {

bool closed_without_a_byte(const Socket& socket, std::chrono::milliseconds within) {
    if (!wait_readable(socket, within))
        return false;
    char byte = 0;
    const auto count = receive_some(socket, &byte, 1);
    return count == 0 || (count < 0 && is_reset_error(last_socket_error()));
}

} // namespace ostrelle::testing
