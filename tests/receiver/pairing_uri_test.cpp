#include "receiver/pairing_uri.h"

#include "errors.h"
#include "support/failure_of.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrelle {
namespace {

const std::string FINGERPRINT = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
const std::string TOKEN = "AbC-_x0123456789abcdefghijklmnopqrstuvwxyz0";

TEST(PairingUri, CarriesHostPortFingerprintAndTokenInOrder) {
    EXPECT_EQ(pairing_uri("10.0.0.7", 48241, FINGERPRINT, TOKEN),
              "ostrelle://pair?v=1&host=10.0.0.7&port=48241&fp=" + FINGERPRINT + "&token=" + TOKEN);
}

TEST(PairingUri, FormEncodesValues) {
    // A hand-made token may hold anything; the URI must still parse as one query.
    EXPECT_EQ(pairing_uri("192.168.1.2", 0, "ab", "a b&c=d/e~f.g_h-i%\xC3\xA9+"),
              "ostrelle://pair?v=1&host=192.168.1.2&port=0&fp=ab&token=a+b%26c%3Dd%2Fe~f.g_h-i%25%C3%A9%2B");
}

struct HostCase {
    const char* name;
    const char* host;
    bool accepted;
};

void PrintTo(const HostCase& c, std::ostream* out) {
    *out << c.name;
}

class PairingHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(PairingHost, AcceptsOnlyAddressesThePhoneCanReach) {
    const HostCase& c = GetParam();
    if (c.accepted) {
        EXPECT_EQ(pairing_uri(c.host, 48241, FINGERPRINT, TOKEN), std::string("ostrelle://pair?v=1&host=") + c.host +
                                                                      "&port=48241&fp=" + FINGERPRINT +
                                                                      "&token=" + TOKEN);
        return;
    }
    EXPECT_EQ(testing::failure_of([&] { pairing_uri(c.host, 48241, FINGERPRINT, TOKEN); }),
              "ValueError: Phone pairing requires a reachable computer IPv4 address")
        << c.host;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PairingHost,
    ::testing::Values(
        HostCase{"loopback", "127.0.0.1", false}, HostCase{"loopback_top", "127.255.255.254", false},
        HostCase{"unspecified", "0.0.0.0", false}, HostCase{"multicast_first", "224.0.0.1", false},
        HostCase{"multicast_middle", "239.1.2.3", false}, HostCase{"multicast_last", "239.255.255.255", false},
        HostCase{"limited_broadcast", "255.255.255.255", false}, HostCase{"link_local", "169.254.10.20", true},
        HostCase{"subnet_broadcast", "192.168.1.255", true}, HostCase{"below_loopback", "126.255.255.255", true},
        HostCase{"above_loopback", "128.0.0.1", true}, HostCase{"below_multicast", "223.255.255.255", true},
        HostCase{"reserved_class_e", "240.0.0.1", true}, HostCase{"this_network", "0.1.2.3", true},
        HostCase{"public", "8.8.8.8", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PairingUri, RefusesHostsThatAreNotDottedIpv4) {
    for (const char* host : {"", "localhost", "10.0.0.07", " 10.0.0.7", "fe80::1"}) {
        try {
            pairing_uri(host, 48241, FINGERPRINT, TOKEN);
            ADD_FAILURE() << "accepted '" << host << "'";
        } catch (const ValueError& error) {
            EXPECT_NE(std::string(error.what()).find("Not an IPv4 address"), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace ostrelle
