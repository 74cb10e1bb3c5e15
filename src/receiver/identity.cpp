#include "receiver/identity.h"

#include "errors.h"
#include "localization/message_ids.h"
#include "localization/messages.h"
#include "platform/file_bytes.h"
#include "platform/owner_only_files.h"
#include "receiver/pem.h"
#include "receiver/tls.h"
#include "text/digest.h"
#include "text/text.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

namespace ostrelle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view CERTIFICATE_FILE = "receiver.crt";
constexpr std::string_view KEY_FILE = "receiver.key";
constexpr std::string_view TOKEN_FILE = "pair-token";
constexpr std::size_t RSA_BITS = 3072;
constexpr unsigned RSA_EXPONENT = 65537;
constexpr const char* COMMON_NAME = "Ostrelle Receiver";
constexpr long DAYS_VALID = 3650;
constexpr std::size_t SERIAL_BYTES = 20;
constexpr std::size_t TOKEN_BYTES = 32;
constexpr std::size_t MIN_TOKEN_LENGTH = 32;

template <auto free_function> struct OpenSslDeleter {
    template <typename T> void operator()(T* handle) const { free_function(handle); }
};
template <typename T, auto free_function> using OpenSslHandle = std::unique_ptr<T, OpenSslDeleter<free_function>>;

using Bio = OpenSslHandle<BIO, BIO_free>;
using BigNumber = OpenSslHandle<BIGNUM, BN_free>;
using AsnInteger = OpenSslHandle<ASN1_INTEGER, ASN1_INTEGER_free>;
using KeyContext = OpenSslHandle<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using Key = OpenSslHandle<EVP_PKEY, EVP_PKEY_free>;
using EncoderContext = OpenSslHandle<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free>;
using Certificate = OpenSslHandle<X509, X509_free>;
using Name = OpenSslHandle<X509_NAME, X509_NAME_free>;

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// A RuntimeError with OpenSSL's reason for the latest failure; it empties OpenSSL's error queue.
RuntimeError openssl_error(const std::string& what) {
    return RuntimeError(what + ": " + openssl_error_text("unknown reason"));
}

std::string_view bio_contents(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return {data, static_cast<std::size_t>(std::max(size, 0L))};
}

// Removes a file this call created unless the whole step that made it succeeds.
class CreatedFile {
public:
    explicit CreatedFile(fs::path path) : path_(std::move(path)) {}
    CreatedFile(const CreatedFile&) = delete;
    CreatedFile& operator=(const CreatedFile&) = delete;
    ~CreatedFile() {
        if (!kept_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }

    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

bool file_exists(const fs::path& path) {
    std::error_code error;
    const bool exists = fs::exists(path, error);
    if (error)
        throw os_error("Cannot look for " + quoted(path), error.value());
    return exists;
}

Key generate_key() {
    KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    std::size_t bits = RSA_BITS;
    unsigned exponent = RSA_EXPONENT;
    const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_size_t(OSSL_PKEY_PARAM_RSA_BITS, &bits),
                                     OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_E, &exponent),
                                     OSSL_PARAM_construct_end()};
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_params(context.get(), parameters) <= 0 || EVP_PKEY_generate(context.get(), &key) <= 0)
        throw openssl_error("Cannot generate the receiver key");
    return Key(key);
}

// Traditional PKCS #1 PEM ("BEGIN RSA PRIVATE KEY"), not encrypted, in memory that OpenSSL wipes when freed.
Bio encode_key(EVP_PKEY* key) {
    EncoderContext encoder(
        OSSL_ENCODER_CTX_new_for_pkey(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "PEM", "type-specific", nullptr));
    Bio pem(BIO_new(BIO_s_secmem()));
    if (!encoder || OSSL_ENCODER_CTX_get_num_encoders(encoder.get()) == 0 || !pem ||
        OSSL_ENCODER_to_bio(encoder.get(), pem.get()) != 1)
        throw openssl_error("Cannot encode the receiver key");
    return pem;
}

AsnInteger random_serial() {
    std::array<unsigned char, SERIAL_BYTES> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
        throw openssl_error("Cannot make a certificate serial number");
    // One bit less keeps the number positive within the 20 octets a serial may take.
    BigNumber serial(BN_bin2bn(random.data(), static_cast<int>(random.size()), nullptr));
    if (!serial || BN_rshift1(serial.get(), serial.get()) != 1)
        throw openssl_error("Cannot make a certificate serial number");
    AsnInteger integer(BN_to_ASN1_INTEGER(serial.get(), nullptr));
    if (!integer)
        throw openssl_error("Cannot make a certificate serial number");
    return integer;
}

// Self-signed, version 3, no extensions, valid from a day before now for 3650 days after it.
Bio make_certificate(EVP_PKEY* key) {
    Certificate certificate(X509_new());
    Name name(X509_NAME_new());
    if (!certificate || !name ||
        X509_NAME_add_entry_by_NID(name.get(), NID_commonName, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(COMMON_NAME), -1, -1, 0) != 1)
        throw openssl_error("Cannot make the receiver certificate");
    const AsnInteger serial = random_serial();
    std::time_t now = std::time(nullptr);
    if (X509_set_version(certificate.get(), X509_VERSION_3) != 1 ||
        X509_set_serialNumber(certificate.get(), serial.get()) != 1 ||
        X509_set_subject_name(certificate.get(), name.get()) != 1 ||
        X509_set_issuer_name(certificate.get(), name.get()) != 1 ||
        !X509_time_adj_ex(X509_getm_notBefore(certificate.get()), -1, 0, &now) ||
        !X509_time_adj_ex(X509_getm_notAfter(certificate.get()), DAYS_VALID, 0, &now) ||
        X509_set_pubkey(certificate.get(), key) != 1 || X509_sign(certificate.get(), key, EVP_sha256()) <= 0)
        throw openssl_error("Cannot make the receiver certificate");
    Bio pem(BIO_new(BIO_s_mem()));
    if (!pem || PEM_write_bio_X509(pem.get(), certificate.get()) != 1)
        throw openssl_error("Cannot encode the receiver certificate");
    return pem;
}

// The key is written first; when the certificate cannot follow it, the key goes again so that no half pair is left.
void create_certificate_and_key(const fs::path& certificate_path, const fs::path& key_path) {
    const Key key = generate_key();
    const Bio key_pem = encode_key(key.get());
    const Bio certificate_pem = make_certificate(key.get());
    create_owner_only_file(key_path, bio_contents(key_pem.get()));
    CreatedFile key_created(key_path);
    create_owner_only_file(certificate_path, bio_contents(certificate_pem.get()));
    key_created.keep();
}

// 32 random bytes as URL-safe base64 without padding: 43 characters.
std::string new_token() {
    std::array<unsigned char, TOKEN_BYTES> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
        throw openssl_error("Cannot make a pairing token");
    std::array<unsigned char, 4 * ((TOKEN_BYTES + 2) / 3) + 1> encoded{};
    const int length = EVP_EncodeBlock(encoded.data(), random.data(), static_cast<int>(random.size()));
    std::string token(encoded.begin(), encoded.begin() + length);
    OPENSSL_cleanse(random.data(), random.size());
    OPENSSL_cleanse(encoded.data(), encoded.size());
    std::erase(token, '=');
    std::ranges::replace(token, '+', '-');
    std::ranges::replace(token, '/', '_');
    return token;
}

std::string read_token(const fs::path& path) {
    const std::string contents = read_file_bytes(path);
    if (!is_ascii(contents))
        throw ValueError("The pairing token file is not ASCII text: " + quoted(path));
    const std::string token(trim(contents));
    if (token.size() < MIN_TOKEN_LENGTH)
        throw RuntimeError(t(messages::TOKEN_TOO_SHORT));
    return token;
}

} // namespace

void prepare_state_directory(const fs::path& directory) {
    // An empty path is the current directory: it exists, and its mode is the user's, not ours to tighten.
    if (directory.empty())
        return;
    std::error_code error;
    fs::create_directories(directory, error);
    if (error)
        throw os_error("Cannot create the state directory " + quoted(directory), error.value());
    restrict_directory_to_owner(directory, "Cannot set the mode of the state directory " + quoted(directory));
}

Identity ensure_identity(const fs::path& state_directory) {
    prepare_state_directory(state_directory);
    Identity identity{state_directory / CERTIFICATE_FILE, state_directory / KEY_FILE, {}, {}};

    const bool have_certificate = file_exists(identity.certificate);
    const bool have_key = file_exists(identity.key);
    if (have_certificate != have_key)
        throw RuntimeError(t(messages::HALF_IDENTITY));
    if (!have_certificate)
        create_certificate_and_key(identity.certificate, identity.key);

    const fs::path token_path = state_directory / TOKEN_FILE;
    if (!file_exists(token_path))
        create_owner_only_file(token_path, new_token());
    identity.token = read_token(token_path);

    identity.fingerprint = sha256_hex(certificate_der_from_pem(read_file_bytes(identity.certificate)));
    return identity;
}

} // namespace ostrelle
