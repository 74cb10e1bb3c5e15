#pragma once

#include "receiver/socket.h"
#include "receiver/tls.h"

#include <memory>

namespace ostrelle {

class Receiver;

// One session slot of the receiver, given back when the holder goes, on every way out of a session.
class SessionSlot {
public:
    explicit SessionSlot(std::shared_ptr<Receiver> receiver) : receiver_(std::move(receiver)) {}
    SessionSlot(SessionSlot&& other) noexcept = default;
    SessionSlot& operator=(SessionSlot&&) = delete;
    SessionSlot(const SessionSlot&) = delete;
    ~SessionSlot();
    Receiver& receiver() const { return *receiver_; }

private:
    std::shared_ptr<Receiver> receiver_;
};

// Runs one scanner session on the calling thread, from the TLS handshake to the close.
void run_session(SessionSlot slot, TlsContext context, Socket connection);

} // namespace ostrelle
