#pragma once

#include "receiver/delivery.h"
#include "receiver/session_table.h"
#include "platform/socket.h"
#include "receiver/tls.h"
#include "receiver/ui_events.h"

#include <string>

namespace ostrelle {

// What a session uses of its receiver; each part has its own lock.
struct SessionServices {
    const std::string& token;
    UiEvents& status_texts;
    Delivery& delivery;
};

// Runs one scanner session on the calling thread, from the TLS handshake to the close. Every failure ends the
// session, with a status text where one is due; nothing escapes.
void run_session(const SessionServices& services, TlsContext context, Socket connection, SessionTable::Link link);

} // namespace ostrelle
