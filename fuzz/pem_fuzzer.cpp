// A certificate file's text through the PEM reader of the identity. ValueError is the expected refusal; anything else
// is a finding, and so is DER that does not come back unchanged from a plain PEM file that holds it.
#include "errors.h"
#include "receiver/pem.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <openssl/evp.h>
#include <string>
#include <string_view>
#include <vector>

namespace ostrelle {
namespace {

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "pem_fuzzer: %s\n", what);
        std::abort();
    }
}

// The PEM file that OpenSSL would write for these DER bytes: base64 in lines of 64 characters.
std::string pem_of(const std::vector<unsigned char>& der) {
    std::string text = "-----BEGIN CERTIFICATE-----\n";
    for (std::size_t at = 0; at < der.size(); at += 48) {
        const std::size_t count = std::min<std::size_t>(48, der.size() - at);
        unsigned char line[65];
        const int length = EVP_EncodeBlock(line, der.data() + at, static_cast<int>(count));
        text.append(reinterpret_cast<const char*>(line), static_cast<std::size_t>(length));
        text += '\n';
    }
    return text + "-----END CERTIFICATE-----\n";
}

void check(std::string_view file_text) {
    std::vector<unsigned char> der;
    try {
        der = certificate_der_from_pem(file_text);
    } catch (const ValueError&) {
        return;
    }
    require(certificate_der_from_pem(pem_of(der)) == der, "DER does not survive its own PEM file");
}

} // namespace
} // namespace ostrelle

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ostrelle::check(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
