#include "support/connection_checks.h"

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>

namespace ostrelle::testing {

bool closed_without_a_byte(int descriptor, std::chrono::milliseconds within) {
    pollfd waiting{descriptor, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(within.count())) != 1)
        return false;
    char byte = 0;
    const ssize_t count = ::recv(descriptor, &byte, 1, 0);
    return count == 0 || (count < 0 && errno == ECONNRESET);
}

} // namespace ostrelle::testing
