#include "receiver/identity.h"

#include "errors.h"
#include "localization/message_ids.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <sys/stat.h>

namespace ostrelle {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

template <auto free_function> struct Free {
    template <typename T> void operator()(T* handle) const { free_function(handle); }
};
using X509Handle = std::unique_ptr<X509, Free<X509_free>>;
using KeyHandle = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY_free>>;
using BioHandle = std::unique_ptr<BIO, Free<BIO_free>>;
using BigNumberHandle = std::unique_ptr<BIGNUM, Free<BN_free>>;

const std::string TOKEN_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

unsigned mode_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::set<std::string> names_in(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// Everything about a file that a rewrite would change.
struct FileState {
    std::string bytes;
    ino_t inode;
    std::time_t seconds;
    long nanoseconds;
    unsigned mode;
    bool operator==(const FileState&) const = default;
};

FileState state_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return {read_file(path), status.st_ino, status.st_mtim.tv_sec, status.st_mtim.tv_nsec, status.st_mode & 07777u};
}

X509Handle load_certificate(const fs::path& path) {
    BioHandle file(BIO_new_file(path.c_str(), "r"));
    return X509Handle(file ? PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

std::time_t time_of(const ASN1_TIME* time) {
    std::tm parts{};
    EXPECT_EQ(ASN1_TIME_to_tm(time, &parts), 1);
    return ::timegm(&parts);
}

bool is_lower_hex(const std::string& text) {
    return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The identity of a first start in an empty state directory, made once per test program (RSA 3072 takes a while)
// and only by the tests that need it.
struct FirstStart {
    FirstStart() {
        // A restrictive umask must not leave the files short of owner read and write.
        const mode_t previous = ::umask(0277);
        before = std::time(nullptr);
        identity = ensure_identity(root.path() / "state");
        after = std::time(nullptr);
        ::umask(previous);
    }

    TempDir root;
    std::time_t before = 0;
    Identity identity;
    std::time_t after = 0;
};

const FirstStart& first_start() {
    static const FirstStart made;
    return made;
}

class IdentityTest : public ::testing::Test {
protected:
    // A copy of the first start's state directory, to change at will.
    fs::path copy_of_made() {
        const fs::path copy = temp / "state";
        fs::copy(first_start().root / "state", copy, fs::copy_options::recursive);
        return copy;
    }

    static const Identity& made() { return first_start().identity; }
    TempDir temp;
};

TEST_F(IdentityTest, FirstStartMakesThreeOwnerOnlyFilesInAnOwnerOnlyDirectory) {
    const fs::path directory = first_start().root / "state";
    EXPECT_EQ(made().certificate, directory / "receiver.crt");
    EXPECT_EQ(made().key, directory / "receiver.key");
    EXPECT_EQ(names_in(directory), (std::set<std::string>{"receiver.crt", "receiver.key", "pair-token"}));
    EXPECT_EQ(mode_of(directory), 0700u);
    for (const char* name : {"receiver.crt", "receiver.key", "pair-token"})
        EXPECT_EQ(mode_of(directory / name), 0600u) << name;

    EXPECT_TRUE(read_file(made().key).starts_with("-----BEGIN RSA PRIVATE KEY-----\n"));
    EXPECT_EQ(read_file(directory / "pair-token"), made().token) << "no line end, nothing else";
    EXPECT_EQ(made().token.size(), 43u);
    EXPECT_EQ(made().token.find_first_not_of(TOKEN_ALPHABET), std::string::npos) << made().token;
    EXPECT_EQ(made().fingerprint.size(), 64u);
    EXPECT_TRUE(is_lower_hex(made().fingerprint)) << made().fingerprint;
}

TEST_F(IdentityTest, CertificateIsSelfSignedRsa3072WithTheReceiverName) {
    const X509Handle certificate = load_certificate(made().certificate);
    ASSERT_TRUE(certificate);
    EXPECT_EQ(X509_get_version(certificate.get()), X509_VERSION_3);
    EXPECT_EQ(X509_get_ext_count(certificate.get()), 0);
    EXPECT_EQ(X509_get_signature_nid(certificate.get()), NID_sha256WithRSAEncryption);

    EVP_PKEY* public_key = X509_get0_pubkey(certificate.get());
    ASSERT_NE(public_key, nullptr);
    EXPECT_TRUE(EVP_PKEY_is_a(public_key, "RSA"));
    EXPECT_EQ(EVP_PKEY_get_bits(public_key), 3072);
    BIGNUM* exponent = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(public_key, OSSL_PKEY_PARAM_RSA_E, &exponent), 1);
    const BigNumberHandle exponent_owner(exponent);
    EXPECT_EQ(BN_get_word(exponent), 65537u);

    const X509_NAME* subject = X509_get_subject_name(certificate.get());
    EXPECT_EQ(X509_NAME_cmp(subject, X509_get_issuer_name(certificate.get())), 0);
    ASSERT_EQ(X509_NAME_entry_count(subject), 1);
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, 0);
    EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), NID_commonName);
    const ASN1_STRING* common_name = X509_NAME_ENTRY_get_data(entry);
    EXPECT_EQ(ASN1_STRING_type(common_name), V_ASN1_UTF8STRING);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(common_name)),
                          static_cast<std::size_t>(ASN1_STRING_length(common_name))),
              "Ostrelle Receiver");

    EXPECT_EQ(X509_verify(certificate.get(), public_key), 1) << "signed with its own key";
    BioHandle key_file(BIO_new_file(made().key.c_str(), "r"));
    ASSERT_TRUE(key_file);
    const KeyHandle private_key(PEM_read_bio_PrivateKey(key_file.get(), nullptr, nullptr, const_cast<char*>("")));
    ASSERT_TRUE(private_key) << "an unencrypted key";
    EXPECT_EQ(X509_check_private_key(certificate.get(), private_key.get()), 1);

    const BigNumberHandle serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate.get()), nullptr));
    ASSERT_TRUE(serial);
    EXPECT_FALSE(BN_is_negative(serial.get()));
    EXPECT_FALSE(BN_is_zero(serial.get()));
    EXPECT_LE(BN_num_bits(serial.get()), 159);

    const std::time_t not_before = time_of(X509_get0_notBefore(certificate.get()));
    const std::time_t not_after = time_of(X509_get0_notAfter(certificate.get()));
    constexpr std::time_t DAY = 24 * 60 * 60;
    EXPECT_GE(not_before, first_start().before - DAY);
    EXPECT_LE(not_before, first_start().after - DAY);
    EXPECT_EQ(not_after - not_before, 3651 * DAY) << "both ends from one moment";
}

TEST_F(IdentityTest, FingerprintIsSha256OfTheCertificateDer) {
    const X509Handle certificate = load_certificate(made().certificate);
    ASSERT_TRUE(certificate);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    ASSERT_EQ(X509_digest(certificate.get(), EVP_sha256(), digest, &size), 1);
    std::string hex;
    for (unsigned i = 0; i < size; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    EXPECT_EQ(made().fingerprint, hex);
}

TEST_F(IdentityTest, SecondStartChangesNothingAndTightensTheDirectory) {
    const fs::path directory = copy_of_made();
    fs::permissions(directory, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    std::map<std::string, FileState> before;
    for (const char* name : {"receiver.crt", "receiver.key", "pair-token"})
        before[name] = state_of(directory / name);

    const Identity again = ensure_identity(directory);

    EXPECT_EQ(again.fingerprint, made().fingerprint);
    EXPECT_EQ(again.token, made().token);
    EXPECT_EQ(mode_of(directory), 0700u);
    EXPECT_EQ(names_in(directory), (std::set<std::string>{"receiver.crt", "receiver.key", "pair-token"}));
    for (const auto& [name, state] : before)
        EXPECT_TRUE(state_of(directory / name) == state) << name << " was rewritten";
}

// An empty state directory is the current one; its mode belongs to the user, and the files land in it.
TEST_F(IdentityTest, EmptyStateDirectoryIsTheCurrentDirectoryLeftAsItWas) {
    const fs::path directory = copy_of_made();
    fs::permissions(directory, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    const fs::path previous = fs::current_path();
    fs::current_path(directory);
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{previous};

    const Identity here = ensure_identity("");

    EXPECT_EQ(here.fingerprint, made().fingerprint);
    EXPECT_EQ(here.token, made().token);
    EXPECT_EQ(fs::absolute(here.key), directory / "receiver.key");
    EXPECT_EQ(mode_of(directory), 0755u);
}

TEST_F(IdentityTest, DeletedTokenAloneIsMadeAnewWithTheSameCertificate) {
    const fs::path directory = copy_of_made();
    fs::remove(directory / "pair-token");

    const Identity again = ensure_identity(directory);

    EXPECT_EQ(again.fingerprint, made().fingerprint);
    EXPECT_NE(again.token, made().token);
    EXPECT_EQ(again.token.size(), 43u);
    EXPECT_EQ(again.token.find_first_not_of(TOKEN_ALPHABET), std::string::npos) << again.token;
    EXPECT_EQ(read_file(directory / "pair-token"), again.token);
    EXPECT_EQ(mode_of(directory / "pair-token"), 0600u);
}

struct TokenCase {
    const char* name;
    std::string file;
    std::optional<std::string> token; // nothing: the error below
    const char* error_kind;
    const char* message;
};

void PrintTo(const TokenCase& c, std::ostream* out) {
    *out << c.name;
}

class StoredToken : public IdentityTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(StoredToken, IsTrimmedAndNeedsThirtyTwoAsciiCharacters) {
    const TokenCase& c = GetParam();
    const fs::path directory = copy_of_made();
    write_file(directory / "pair-token", c.file);

    if (c.token) {
        EXPECT_EQ(ensure_identity(directory).token, *c.token);
    } else {
        try {
            ensure_identity(directory);
            ADD_FAILURE() << "accepted";
        } catch (const Error& error) {
            EXPECT_STREQ(error.kind(), c.error_kind);
            if (c.message) {
                EXPECT_STREQ(error.what(), c.message);
            }
        }
    }
    EXPECT_EQ(read_file(directory / "pair-token"), c.file) << "a stored token is never rewritten";
}

const std::string FORTY(40, 'k');
const std::string THIRTY_ONE(31, 'k');
const std::string THIRTY_TWO = "0123456789abcdefghijklmnopqrstuv";

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredToken,
    ::testing::Values(TokenCase{"line_end_after_forty", FORTY + "\n", FORTY, nullptr, nullptr},
                      TokenCase{"white_space_around", " \t" + THIRTY_TWO + "\r\n\v\f ", THIRTY_TWO, nullptr, nullptr},
                      TokenCase{"hand_made_with_inner_blank", "my own token with a blank in it!",
                                "my own token with a blank in it!", nullptr, nullptr},
                      TokenCase{"thirty_one", THIRTY_ONE, std::nullopt, "RuntimeError", messages::TOKEN_TOO_SHORT},
                      TokenCase{"thirty_one_and_blanks", " " + THIRTY_ONE + "  \n", std::nullopt, "RuntimeError",
                                messages::TOKEN_TOO_SHORT},
                      TokenCase{"empty", "", std::nullopt, "RuntimeError", messages::TOKEN_TOO_SHORT},
                      TokenCase{"not_ascii", FORTY + "\xC3\xA9", std::nullopt, "ValueError", nullptr},
                      TokenCase{"short_and_not_ascii", "\xFF", std::nullopt, "ValueError", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

class HalfPair : public IdentityTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HalfPair, IsRefusedWithNothingWritten) {
    const fs::path directory = copy_of_made();
    fs::remove(directory / GetParam());
    fs::remove(directory / "pair-token");
    const std::set<std::string> left = names_in(directory);
    const std::string left_name = *left.begin();
    const FileState left_state = state_of(directory / left_name);

    try {
        ensure_identity(directory);
        ADD_FAILURE() << "accepted";
    } catch (const RuntimeError& error) {
        EXPECT_STREQ(error.what(), messages::HALF_IDENTITY);
    }
    EXPECT_EQ(names_in(directory), left) << "no token, no repair";
    EXPECT_TRUE(state_of(directory / left_name) == left_state);
}

INSTANTIATE_TEST_SUITE_P(Missing, HalfPair, ::testing::Values("receiver.key", "receiver.crt"),
                         [](const auto& info) { return std::string(info.param).substr(9); });

TEST_F(IdentityTest, MissingParentsOfTheStateDirectoryAreMade) {
    const fs::path directory = temp / "a" / "b" / "state";
    const Identity identity = ensure_identity(directory);
    EXPECT_EQ(identity.certificate, directory / "receiver.crt");
    EXPECT_EQ(mode_of(directory), 0700u);
    EXPECT_EQ(names_in(directory), (std::set<std::string>{"receiver.crt", "receiver.key", "pair-token"}));
}

TEST_F(IdentityTest, CertificateThatIsNotPemIsAValueError) {
    const fs::path directory = copy_of_made();
    write_file(directory / "receiver.crt", "not a certificate\n");
    EXPECT_THROW(ensure_identity(directory), ValueError);
}

TEST_F(IdentityTest, StateDirectoryThatCannotBeMadeIsAnOsErrorNamingIt) {
    write_file(temp / "file", "in the way");
    const fs::path directory = temp / "file" / "state";
    try {
        ensure_identity(directory);
        ADD_FAILURE() << "accepted";
    } catch (const OsError& error) {
        EXPECT_NE(std::string(error.what()).find(directory.string()), std::string::npos) << error.what();
    }
    EXPECT_EQ(names_in(temp.path()), std::set<std::string>{"file"});
    EXPECT_EQ(read_file(temp / "file"), "in the way");
}

// A dangling link where the certificate goes: the key is written, the certificate cannot be, so the key goes again.
TEST_F(IdentityTest, CertificateThatCannotBeWrittenTakesItsNewKeyAlong) {
    const fs::path directory = temp / "state";
    fs::create_directory(directory);
    fs::create_symlink(temp / "elsewhere", directory / "receiver.crt");

    EXPECT_THROW(ensure_identity(directory), OsError);

    EXPECT_EQ(names_in(directory), std::set<std::string>{"receiver.crt"}) << "only what was there before";
    EXPECT_TRUE(fs::is_symlink(directory / "receiver.crt"));
    EXPECT_FALSE(fs::exists(temp / "elsewhere")) << "written through a link";
}

TEST_F(IdentityTest, TokenThatCannotBeWrittenLeavesTheRestAlone) {
    const fs::path directory = copy_of_made();
    fs::remove(directory / "pair-token");
    fs::create_symlink(temp / "elsewhere", directory / "pair-token");
    const FileState certificate = state_of(directory / "receiver.crt");
    const FileState key = state_of(directory / "receiver.key");

    EXPECT_THROW(ensure_identity(directory), OsError);

    EXPECT_TRUE(fs::is_symlink(directory / "pair-token"));
    EXPECT_FALSE(fs::exists(temp / "elsewhere")) << "written through a link";
    EXPECT_TRUE(state_of(directory / "receiver.crt") == certificate);
    EXPECT_TRUE(state_of(directory / "receiver.key") == key);
}

} // namespace
} // namespace ostrelle
