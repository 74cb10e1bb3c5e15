#include "receiver/tls.h"

#include "errors.h"
#include "text/digest.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <vector>

namespace ostrelle {
namespace {

// TLS 1.2 suites: ephemeral (EC)DH key exchange with AES-GCM, ChaCha20-Poly1305 or AES with a SHA-2 MAC.
constexpr const char* TLS12_CIPHERS = "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:DHE+CHACHA20:ECDHE+AES:DHE+AES"
                                      ":!aNULL:!eNULL:!DSS:!SHA1:!AESCCM:!PSK:!SRP:!CAMELLIA:!ARIA";

#if defined(_WIN32)
// OpenSSL reads and writes through the platform's own receive and send, whose waits shut_down ends: Windows wakes
// no thread blocked in the system's recv or send when another thread shuts the socket down.
Socket& bio_socket(BIO* bio) {
    return *static_cast<Socket*>(BIO_get_data(bio));
}

int bio_read(BIO* bio, char* buffer, std::size_t size, std::size_t* read) {
    BIO_clear_retry_flags(bio);
    const std::ptrdiff_t got = receive_some(bio_socket(bio), buffer, size);
    if (got == 0)
        BIO_set_flags(bio, BIO_FLAGS_IN_EOF); // what BIO_eof reports, so that an end without close_notify ends
    if (got <= 0)
        return 0;
    *read = static_cast<std::size_t>(got);
    return 1;
}

int bio_write(BIO* bio, const char* bytes, std::size_t size, std::size_t* written) {
    BIO_clear_retry_flags(bio);
    const std::ptrdiff_t sent = send_some(bio_socket(bio), std::string_view(bytes, size));
    if (sent <= 0)
        return 0;
    *written = static_cast<std::size_t>(sent);
    return 1;
}

long bio_control(BIO* bio, int command, long, void*) {
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
    default:
        return 0;
    }
}

const BIO_METHOD* socket_bio_method() {
    static const std::unique_ptr<BIO_METHOD, decltype(&BIO_meth_free)> method = [] {
        std::unique_ptr<BIO_METHOD, decltype(&BIO_meth_free)> made(
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ostrelle socket"), BIO_meth_free);
        if (!made || BIO_meth_set_read_ex(made.get(), bio_read) != 1 ||
            BIO_meth_set_write_ex(made.get(), bio_write) != 1 || BIO_meth_set_ctrl(made.get(), bio_control) != 1)
            throw OsError(openssl_error_text("Cannot set up the TLS connection"));
        return made;
    }();
    return method.get();
}

// The connection reads and writes `socket`, which outlives it.
bool attach(SSL* ssl, Socket& socket) {
    BIO* bio = BIO_new(socket_bio_method());
    if (!bio)
        return false;
    BIO_set_data(bio, &socket);
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl, bio, bio); // one reference, taken by the connection
    return true;
}
#else
bool attach(SSL* ssl, Socket& socket) {
    return SSL_set_fd(ssl, static_cast<int>(socket.native())) == 1;
}
#endif

} // namespace

std::string openssl_error_text(const std::string& fallback) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return fallback;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

TlsContext make_server_context(const std::filesystem::path& certificate, const std::filesystem::path& key) {
    TlsContext context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!context)
        throw OsError(openssl_error_text("Cannot create the TLS context"));
    SSL_CTX* ctx = context.get();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_security_level(ctx, 2);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_SINGLE_DH_USE |
                                 SSL_OP_SINGLE_ECDH_USE | SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_dh_auto(ctx, 1);
    if (SSL_CTX_set_cipher_list(ctx, TLS12_CIPHERS) != 1)
        throw OsError(openssl_error_text("No usable TLS cipher suites"));
    // The user must learn which file is at fault, not only OpenSSL's reason.
    if (SSL_CTX_use_certificate_chain_file(ctx, certificate.string().c_str()) != 1)
        throw OsError("Cannot load the certificate " + certificate.string() + ": " + openssl_error_text("unknown"));
    if (SSL_CTX_use_PrivateKey_file(ctx, key.string().c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1)
        throw OsError("Cannot use the private key " + key.string() +
                      " with the certificate: " + openssl_error_text("they do not belong together"));
    return context;
}

TlsContext make_client_context() {
    TlsContext context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context)
        throw OsError(openssl_error_text("Cannot create the TLS context"));
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    return context;
}

std::string peer_fingerprint(SSL* ssl) {
    std::unique_ptr<X509, decltype(&X509_free)> certificate(SSL_get1_peer_certificate(ssl), X509_free);
    if (!certificate)
        return {};
    const int length = i2d_X509(certificate.get(), nullptr);
    if (length <= 0)
        return {};
    std::vector<unsigned char> der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    i2d_X509(certificate.get(), &cursor);
    return sha256_hex(der);
}

TlsConnection::TlsConnection(TlsContext context, Socket socket)
    : context_(std::move(context)), socket_(std::move(socket)), ssl_(SSL_new(context_.get()), SSL_free) {
    if (!ssl_ || !attach(ssl_.get(), socket_))
        throw OsError(openssl_error_text("Cannot set up the TLS connection"));
}

TlsConnection::~TlsConnection() = default;

void TlsConnection::accept_handshake() {
    ERR_clear_error();
    const int result = SSL_accept(ssl_.get());
    if (result != 1)
        fail(result, "TLS handshake");
}

void TlsConnection::connect_handshake() {
    ERR_clear_error();
    const int result = SSL_connect(ssl_.get());
    if (result != 1)
        fail(result, "TLS handshake");
}

std::size_t TlsConnection::receive(char* buffer, std::size_t size) {
    ERR_clear_error();
    std::size_t count = 0;
    if (SSL_read_ex(ssl_.get(), buffer, size, &count) == 1)
        return count;
    const int error = SSL_get_error(ssl_.get(), 0);
    if (error == SSL_ERROR_ZERO_RETURN)
        return 0;
    // A peer that closes without close_notify ends the stream as well; the data it sent was all delivered.
    if (error == SSL_ERROR_SYSCALL && last_socket_error() == 0 && ERR_peek_error() == 0)
        return 0;
    fail(0, "TLS receive");
}

void TlsConnection::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ERR_clear_error();
        std::size_t written = 0;
        if (SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &written) != 1)
            fail(0, "TLS send");
        bytes.remove_prefix(written);
    }
}

void TlsConnection::fail(int result, const char* operation) {
    const int saved_error = last_socket_error();
    const int error = SSL_get_error(ssl_.get(), result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ||
        (error == SSL_ERROR_SYSCALL && is_timeout_error(saved_error)))
        throw TimeoutError("timed out");
    if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
        if (saved_error == 0)
            throw OsError(std::string(operation) + ": connection closed by the peer");
        throw socket_error(operation, saved_error);
    }
    throw OsError(openssl_error_text(std::string(operation) + " failed"));
}

} // namespace ostrelle
