#pragma once

#include "protocol/stream.h"
#include "platform/socket.h"

#include <filesystem>
#include <memory>
#include <openssl/ssl.h>

namespace ostrelle {

using TlsContext = std::shared_ptr<SSL_CTX>;

// The server side: TLS 1.2 or newer, forward-secret AEAD or AES-SHA2 suites only, no compression, no
// renegotiation, no client certificate. Fails with OsError when the files do not load or do not match.
TlsContext make_server_context(const std::filesystem::path& certificate, const std::filesystem::path& key);

// The client side, as a scanner app uses it: no chain verification, the caller pins the fingerprint instead.
TlsContext make_client_context();

// Lower-case hex SHA-256 of the peer's certificate in DER form; empty when the peer sent none.
std::string peer_fingerprint(SSL* ssl);

// The text of the oldest OpenSSL error queued on this thread (and clears the queue), or `fallback`.
std::string openssl_error_text(const std::string& fallback);

// One TLS connection over an owned socket, used as an unbuffered byte stream. Receives and sends inherit the
// socket's time-outs and fail with TimeoutError when they make no progress.
class TlsConnection : public ByteStream {
public:
    TlsConnection(TlsContext context, Socket socket);
    ~TlsConnection() override;
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    void accept_handshake();
    void connect_handshake(); // client side, for tools and tests
    std::size_t receive(char* buffer, std::size_t size) override;
    void send_all(std::string_view bytes) override;

    SSL* native() const { return ssl_.get(); }
    Socket& socket() { return socket_; }

private:
    [[noreturn]] void fail(int result, const char* operation);

    TlsContext context_;
    Socket socket_;
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl_;
};

} // namespace ostrelle
