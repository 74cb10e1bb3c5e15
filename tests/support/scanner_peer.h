#pragma once

#include "protocol/wire.h"
#include "receiver/tls.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace ostrelle::testing {

// The phone's side of a session over real TLS, for tests.
class ScannerPeer {
public:
    explicit ScannerPeer(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    void send_line(const std::string& line);   // sent as it is, with a line feed added
    void send_bytes(const std::string& bytes); // sent as they are, for a line in pieces
    void send(const Message& message) { send_line(message.dump()); }
    // The next reply; empty when the receiver closed the connection. Throws TimeoutError when none comes in time.
    std::optional<Message> read();
    // Greets with the token (and device name, if any) and returns the receiver's answer.
    Message greet(const std::string& token, const std::optional<Message>& device = std::nullopt);
    // True when the receiver closes the connection without sending anything more.
    bool closed_silently();

    static Message event(const std::string& id, const std::string& text, const std::string& type = "scan");
    static Message status(const std::string& id, const std::string& status);

private:
    std::unique_ptr<TlsConnection> connection_;
    std::unique_ptr<LineReader> reader_;
};

} // namespace ostrelle::testing
