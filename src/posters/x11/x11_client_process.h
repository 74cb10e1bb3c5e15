#pragma once

#include "posters/x11/x11_display.h"

#include <chrono>
#include <optional>
#include <set>

namespace ostrelle {

// The connection of an X client, named by its base, and its process where the server knows it (a local client).
struct ClientOf {
    XID base;
    std::optional<unsigned long> pid;
};

// The client that owns `resource` (a window, a pixmap), through the X-Resource extension.
std::optional<ClientOf> client_of(X11Display& display, XID resource);

// The bases of every connection of process `pid`.
std::set<XID> clients_of_process(X11Display& display, unsigned long pid);

// Waits until every thread of process `pid` sleeps at two looks a moment apart without having run in between, or the
// process is gone: a client that sleeps has read and handled every event the server had for it. False when that does
// not happen by `deadline`, or the process cannot be watched (not on this machine's /proc).
bool wait_until_asleep(unsigned long pid, std::chrono::steady_clock::time_point deadline);

} // namespace ostrelle
