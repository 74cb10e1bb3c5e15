#include "receiver/pem.h"

#include "errors.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace ostrelle {
namespace {

using Bytes = std::vector<unsigned char>;

const std::string HEADER = "-----BEGIN CERTIFICATE-----";
const std::string FOOTER = "-----END CERTIFICATE-----";

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A PEM block as OpenSSL lays it out: base64 in lines of 64 characters.
std::string pem_of(const Bytes& der) {
    std::string base64(4 * ((der.size() + 2) / 3) + 1, '\0');
    base64.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), der.data(), static_cast<int>(der.size()))));
    std::string pem = HEADER + "\n";
    for (std::size_t i = 0; i < base64.size(); i += 64)
        pem += base64.substr(i, 64) + "\n";
    return pem + FOOTER + "\n";
}

TEST(CertificateDerFromPem, DecodesWhatOpenSslEncodesForEveryPaddingLength) {
    for (std::size_t size = 0; size <= 200; ++size) {
        Bytes der(size);
        for (std::size_t i = 0; i < size; ++i)
            der[i] = static_cast<unsigned char>(i * 37 + size);
        EXPECT_EQ(certificate_der_from_pem(pem_of(der)), der) << size << " bytes";
    }
}

struct PemCase {
    const char* name;
    std::string text;
    std::optional<std::string> der; // nothing: a ValueError
};

void PrintTo(const PemCase& c, std::ostream* out) {
    *out << c.name;
}

class PemReader : public ::testing::TestWithParam<PemCase> {};

TEST_P(PemReader, AcceptsOnlyOneFramedBase64Block) {
    const PemCase& c = GetParam();
    if (c.der)
        EXPECT_EQ(certificate_der_from_pem(c.text), bytes_of(*c.der));
    else
        EXPECT_THROW(certificate_der_from_pem(c.text), ValueError);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PemReader,
    ::testing::Values(PemCase{"good", HEADER + "\nQUJD\nREVG\n" + FOOTER + "\n", "ABCDEF"},
                      PemCase{"no_final_line_end", HEADER + "\nQUJDREVG\n" + FOOTER, "ABCDEF"},
                      PemCase{"crlf_lines", HEADER + "\r\nQUJD\r\nREVG\r\n" + FOOTER + "\r\n", "ABCDEF"},
                      PemCase{"trailing_white_space", HEADER + "\nQUJD\n" + FOOTER + "\n\n \t\r\n\v\f", "ABC"},
                      PemCase{"outside_alphabet_skipped", HEADER + "\nQ U*J#D\tR!E:V\\G\n" + FOOTER + "\n", "ABCDEF"},
                      PemCase{"one_padding", HEADER + "\nQUI=\n" + FOOTER + "\n", "AB"},
                      PemCase{"two_paddings", HEADER + "\nQQ==\n" + FOOTER + "\n", "A"},
                      PemCase{"padding_ends_data", HEADER + "\nQQ==QUJD\n" + FOOTER + "\n", "A"},
                      PemCase{"early_padding_ignored", HEADER + "\n=QUJD\n" + FOOTER + "\n", "ABC"},
                      PemCase{"empty_body", HEADER + "\n" + FOOTER + "\n", ""},
                      PemCase{"header_and_footer_share_dashes", "-----BEGIN CERTIFICATE-----END CERTIFICATE-----", ""},
                      PemCase{"text_before_header", "Subject: x\n" + HEADER + "\nQUJD\n" + FOOTER + "\n", std::nullopt},
                      PemCase{"blank_before_header", " " + HEADER + "\nQUJD\n" + FOOTER + "\n", std::nullopt},
                      PemCase{"byte_order_mark", "\xEF\xBB\xBF" + HEADER + "\nQUJD\n" + FOOTER + "\n", std::nullopt},
                      PemCase{"garbage_after_footer", HEADER + "\nQUJD\n" + FOOTER + "\nx\n", std::nullopt},
                      PemCase{"nul_after_footer", HEADER + "\nQUJD\n" + FOOTER + std::string(1, '\0'), std::nullopt},
                      PemCase{"no_footer", HEADER + "\nQUJD\n", std::nullopt},
                      PemCase{"cut_footer", HEADER + "\nQUJD\n-----END CERTIFICATE----", std::nullopt},
                      PemCase{"private_key", "-----BEGIN RSA PRIVATE KEY-----\nQUJD\n-----END RSA PRIVATE KEY-----\n",
                              std::nullopt},
                      PemCase{"header_only", HEADER + "\n", std::nullopt}, PemCase{"empty", "", std::nullopt},
                      PemCase{"one_digit_too_many", HEADER + "\nQUJDR\n" + FOOTER + "\n", std::nullopt},
                      PemCase{"missing_padding", HEADER + "\nQUI\n" + FOOTER + "\n", std::nullopt},
                      PemCase{"lone_padding_too_short", HEADER + "\nQQ=\n" + FOOTER + "\n", std::nullopt},
                      PemCase{"not_ascii", HEADER + "\nQUJD\xC3\xA9\n" + FOOTER + "\n", std::nullopt},
                      PemCase{"not_ascii_after_padding", HEADER + "\nQQ==\xC3\xA9\n" + FOOTER + "\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ostrelle
