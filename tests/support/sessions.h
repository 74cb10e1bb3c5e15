#pragma once

#include "receiver/receiver.h"

#include <chrono>

namespace ostrelle::testing {

// Waits until every session thread has given its slot back. A test program must not end while a session still
// runs: exiting tears down OpenSSL's global state under it (the program itself ends without that clean-up).
inline bool wait_until_sessions_end(Receiver& receiver, std::chrono::seconds timeout = std::chrono::seconds(12)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int taken = 0;
    while (taken < SESSION_SLOTS && receiver.clients.try_acquire_until(deadline))
        ++taken;
    for (int i = 0; i < taken; ++i)
        receiver.clients.release();
    return taken == SESSION_SLOTS;
}

} // namespace ostrelle::testing
