#pragma once

#include "platform/socket.h"
#include "receiver/delivery.h"
#include "receiver/session_table.h"
#include "receiver/tls.h"
#include "receiver/ui_events.h"

#include <chrono>
#include <string>

namespace ostrelle {

// A connection must greet within this time of its accept, or it is cut: a peer without the token cannot hold a
// slot by dribbling its handshake or its greeting one byte at a time. Each receive and send has 8 s besides.
inline constexpr auto GREETING_DEADLINE = std::chrono::seconds(10);

// What a session uses of its receiver; each part has its own lock.
struct SessionServices {
    const std::string& token;
    UiEvents& ui_events;
    Delivery& delivery;
};

// Runs one scanner session on the calling thread, from the TLS handshake to the close. Every failure ends the
// session, with a status text where one is due; nothing escapes.
void run_session(const SessionServices& services, TlsContext context, Socket connection, SessionTable::Link link);

} // namespace ostrelle
