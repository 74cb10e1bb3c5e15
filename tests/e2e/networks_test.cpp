// The headless program on a computer with several networks: a network namespace of the test's own, with veth
// interfaces standing for Wi-Fi, Ethernet and the rest, and the addresses it lists on standard error.
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <numeric>
#include <unistd.h>

namespace ostrelle {
namespace {

using namespace std::chrono_literals;

int ip(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"ip"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return testing::run_to_end(command).status;
}

// A namespace with its interfaces, removed with them at the end. Not every machine lets a test make one (it takes
// root or a user namespace); there the listing is shown by the injected lists of the unit tests.
class NetworkNamespace {
public:
    NetworkNamespace() : name_("ostrelle-test-" + std::to_string(::getpid())) {
        made_ = ip({"netns", "add", name_}) == 0;
    }
    ~NetworkNamespace() {
        if (made_)
            ip({"netns", "delete", name_});
    }
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    bool made() const { return made_; }
    const std::string& name() const { return name_; }
    // `ip -n NAME ...`, which must succeed.
    void run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"-n", name_});
        const std::string command =
            std::accumulate(arguments.begin(), arguments.end(), std::string("ip"),
                            [](std::string all, const std::string& a) { return all + " " + a; });
        ASSERT_EQ(ip(arguments), 0) << command;
    }

private:
    std::string name_;
    bool made_ = false;
};

TEST(SeveralNetworks, HeadlessListsTheReachablePrivateAddressesRoutedOneFirst) {
    NetworkNamespace network;
    if (!network.made())
        GTEST_SKIP() << "this machine lets the test make no network namespace";
    // ethernet: private, routed; wifi: private; wifi also holds a link-local and a carrier-grade NAT address;
    // vm0 holds a private address but is down.
    network.run({"link", "set", "lo", "up"});
    network.run({"link", "add", "wifi", "type", "veth", "peer", "name", "ethernet"});
    network.run({"link", "add", "vm0", "type", "veth", "peer", "name", "vm1"});
    network.run({"addr", "add", "192.168.77.5/24", "dev", "wifi"});
    network.run({"addr", "add", "169.254.3.4/16", "dev", "wifi"});
    network.run({"addr", "add", "100.64.1.1/10", "dev", "wifi"});
    network.run({"addr", "add", "10.9.8.7/24", "dev", "ethernet"});
    network.run({"addr", "add", "172.20.0.1/16", "dev", "vm0"});
    network.run({"link", "set", "wifi", "up"});
    network.run({"link", "set", "ethernet", "up"});
    network.run({"route", "add", "default", "dev", "ethernet"});

    testing::TempDir state;
    testing::ChildProcess receiver({"ip", "netns", "exec", network.name(), OSTRELLE_RECEIVER_BINARY, "--no-ui",
                                    "--port", "0", "--state-dir", state.path().string()});
    const auto uri = receiver.read_line(60s);
    ASSERT_TRUE(uri) << receiver.standard_error();
    EXPECT_NE(uri->find("&host=10.9.8.7&"), std::string::npos) << *uri;
    receiver.send(ChildSignal::interrupt); // collected only after the list is written
    ASSERT_EQ(receiver.wait(10s), 0) << receiver.standard_error();
    EXPECT_EQ(receiver.standard_error(),
              "ostrelle-receiver: addresses of this computer (--host ADDRESS pairs on another one):\n"
              "  10.9.8.7  ethernet\n"
              "  192.168.77.5  wifi\n");
}

} // namespace
} // namespace ostrelle
