#include "text/digest.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace ostrelle {
namespace {

TEST(Sha256Hex, MatchesKnownDigests) {
    struct Case {
        std::string bytes;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1, '\0'), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256_hex(std::string_view(c.bytes)), c.digest) << c.bytes.size() << " bytes";
        const std::span bytes(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(sha256_hex(bytes), c.digest) << c.bytes.size() << " bytes";
    }
}

} // namespace
} // namespace ostrelle
