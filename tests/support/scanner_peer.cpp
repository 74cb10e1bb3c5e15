#include "support/scanner_peer.h"

#include "errors.h"

namespace ostrelle::testing {

ScannerPeer::ScannerPeer(int port, std::chrono::milliseconds timeout)
    : connection_(std::make_unique<TlsConnection>(make_client_context(), connect_tcp("127.0.0.1", port))) {
    connection_->socket().set_timeouts(timeout);
    connection_->connect_handshake();
    reader_ = std::make_unique<LineReader>(*connection_);
}

void ScannerPeer::send_line(const std::string& line) {
    connection_->send_all(line + "\n");
}

void ScannerPeer::send_bytes(const std::string& bytes) {
    connection_->send_all(bytes);
}

std::optional<Message> ScannerPeer::read() {
    try {
        return read_message(*reader_);
    } catch (const EndOfStream&) {
        return std::nullopt;
    }
}

Message ScannerPeer::greet(const std::string& token, const std::optional<Message>& device) {
    Message hello = {{"v", 1}, {"type", "hello"}, {"token", token}};
    if (device)
        hello["device"] = *device;
    send(hello);
    const auto reply = read();
    return reply ? *reply : Message();
}

bool ScannerPeer::closed_silently() {
    try {
        return !read();
    } catch (const TimeoutError&) {
        return false;
    } catch (const OsError&) {
        return true; // reset by the peer
    }
}

Message ScannerPeer::event(const std::string& id, const std::string& text, const std::string& type) {
    return {{"v", 1}, {"type", type}, {"id", id}, {"text", text}};
}

Message ScannerPeer::status(const std::string& id, const std::string& status) {
    return {{"v", 1}, {"type", "status"}, {"id", id}, {"status", status}};
}

} // namespace ostrelle::testing
