#include "receiver/receiver.h"

#include "localization/message_ids.h"
#include "localization/messages.h"
#include "receiver/tls.h"
#include "support/identity_fixture.h"
#include "support/raw_socket.h"
#include "support/recording_poster.h"
#include "support/sanitizers.h"
#include "support/scanner_peer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#if !defined(_WIN32)
#include "support/child_process.h"

#include <sys/resource.h>
#endif

namespace ostrelle {
namespace {

using namespace std::chrono_literals;

class ReceiverService : public ::testing::Test {
protected:
    void SetUp() override {
        testing::copy_prepared_identity(state.path());
        receiver = std::make_unique<Receiver>(state.path(), std::make_unique<testing::RecordingPoster>(log), 0);
    }
    void TearDown() override { receiver->close(); }

    std::unique_ptr<TlsConnection> handshake() {
        auto connection =
            std::make_unique<TlsConnection>(make_client_context(), connect_tcp("127.0.0.1", receiver->port()));
        connection->socket().set_timeouts(5s);
        connection->connect_handshake();
        return connection;
    }

    // Whether `text` is among the UI events put so far, waiting up to 3 s for it.
    bool ui_events_include(const std::string& text) {
        for (const auto deadline = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(10ms))
            while (const auto taken = receiver->ui_events().take())
                if (*taken == text)
                    return true;
        return false;
    }

    testing::TempDir state;
    std::shared_ptr<testing::PosterLog> log = std::make_shared<testing::PosterLog>();
    std::unique_ptr<Receiver> receiver;
};

TEST_F(ReceiverService, PortZeroBindsAChosenPortAndServesTheIdentity) {
    receiver->start();
    EXPECT_GT(receiver->port(), 0);
    const auto connection = handshake();
    EXPECT_EQ(peer_fingerprint(connection->native()), receiver->fingerprint());
    EXPECT_EQ(SSL_version(connection->native()), TLS1_3_VERSION);
}

TEST_F(ReceiverService, FourGreetedPhonesMakeAFifthBeRefusedAtOnceUntilASlotFrees) {
    receiver->start();
    std::vector<std::unique_ptr<testing::ScannerPeer>> phones;
    for (int i = 0; i < SESSION_SLOTS; ++i) {
        phones.push_back(std::make_unique<testing::ScannerPeer>(receiver->port()));
        ASSERT_EQ(phones.back()->greet(receiver->token()).value("status", ""), "ok");
    }

    const Socket fifth = connect_tcp("127.0.0.1", receiver->port());
    EXPECT_TRUE(testing::closed_without_a_byte(fifth, 2s));
    EXPECT_TRUE(ui_events_include(t(messages::REFUSED_FOR_WANT_OF_A_SLOT)));

    // The phone leaves: its session ends and gives the slot back; until it has, a new connection is refused.
    phones.pop_back();
    bool served = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 5s;
         !served && std::chrono::steady_clock::now() < deadline;) {
        try {
            testing::ScannerPeer again(receiver->port());
            served = again.greet(receiver->token()).value("status", "") == "ok";
        } catch (const Error&) {
        }
        if (!served)
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(served);
}

// Peers without the token cannot hold the slots: the oldest connection that has not greeted makes room.
TEST_F(ReceiverService, ANewcomerFindingNoFreeSlotCutsTheOldestConnectionThatHasNotGreeted) {
    receiver->start();
    std::vector<Socket> silent; // each stays in its TLS handshake
    for (int i = 0; i < SESSION_SLOTS; ++i)
        silent.push_back(connect_tcp("127.0.0.1", receiver->port()));
    std::this_thread::sleep_for(1500ms); // a connection younger than a second is not cut for a newcomer

    testing::ScannerPeer phone(receiver->port());
    EXPECT_EQ(phone.greet(receiver->token()).value("status", ""), "ok");
    EXPECT_TRUE(testing::closed_without_a_byte(silent.front(), 2s)) << "the oldest was not cut";
    for (std::size_t i = 1; i < silent.size(); ++i)
        EXPECT_FALSE(testing::closed_without_a_byte(silent[i], 0ms)) << "connection " << i << " was cut";
    EXPECT_TRUE(ui_events_include(t(messages::CUT_FOR_ROOM)));
}

TEST_F(ReceiverService, ArmingAsksThePosterAndDisarmingNeverDoes) {
    log->trusted_answer = false;
    EXPECT_FALSE(receiver->set_armed(true, true));
    EXPECT_FALSE(receiver->armed());
    log->trusted_answer = true;
    EXPECT_TRUE(receiver->set_armed(true, true));
    EXPECT_TRUE(receiver->armed());
    const int asked = log->trusted_calls;
    log->trusted_answer = false;
    EXPECT_TRUE(receiver->set_armed(false));
    EXPECT_FALSE(receiver->armed());
    EXPECT_EQ(log->trusted_calls, asked);
}

TEST_F(ReceiverService, CloseIsQuickIdempotentAndKeepsArmingOff) {
    receiver->start();
    ASSERT_TRUE(receiver->set_armed(true));
    const auto started = std::chrono::steady_clock::now();
    receiver->close();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_FALSE(receiver->armed());
    receiver->close();
    EXPECT_TRUE(receiver->set_armed(true));
    EXPECT_FALSE(receiver->armed());
    EXPECT_THROW(connect_tcp("127.0.0.1", receiver->port()), OsError);
}

#if !defined(_WIN32) // resource limits of another process, set from outside
// The lowest descriptor number the process does not use: a limit of that many leaves it none to open.
rlim_t lowest_free_descriptor(int pid) {
    std::set<rlim_t> used;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        used.insert(std::stoul(entry.path().filename().string()));
    rlim_t free = 0;
    while (used.contains(free))
        ++free;
    return free;
}

// A receiver that runs out of descriptors keeps its accept loop, says so on the status line, and serves the phone
// once descriptors are to be had again.
TEST(AcceptLoop, GoesOnWhileAcceptFailsForWantOfDescriptorsAndSaysSoMeanwhile) {
    if (testing::ADDRESS_SANITIZER)
        GTEST_SKIP() << "a receiver built with AddressSanitizer ends once its descriptors are taken away";
    testing::TempDir state;
    testing::copy_prepared_identity(state.path());
    testing::ChildProcess child({OSTRELLE_STATUS_RECEIVER, state.path().string()});
    const auto port_line = child.read_line(30s);
    ASSERT_TRUE(port_line) << child.standard_error();
    const int port = std::stoi(*port_line);
    const std::string token = testing::read_file(state / "pair-token");

    rlimit original{};
    ASSERT_EQ(::prlimit(child.pid(), RLIMIT_NOFILE, nullptr, &original), 0);
    const rlimit none_left{lowest_free_descriptor(child.pid()), original.rlim_max};
    ASSERT_EQ(::prlimit(child.pid(), RLIMIT_NOFILE, &none_left, nullptr), 0);

    // The phone's connection waits in the listen queue while every accept fails.
    auto phone = std::async(std::launch::async, [port, token] {
        testing::ScannerPeer peer(port, 30s);
        return peer.greet(token).value("status", "");
    });
    const std::string failing = t(messages::CANNOT_ACCEPT, {{"error", "\x01"}});
    const std::string failing_start = failing.substr(0, failing.find('\x01'));
    std::optional<std::string> line;
    while ((line = child.read_line(10s)) && !line->starts_with(failing_start)) {
    }
    ASSERT_TRUE(line) << "no status text while accept failed";
    EXPECT_NE(line->find("Too many open files"), std::string::npos) << *line;
    EXPECT_EQ(phone.wait_for(500ms), std::future_status::timeout) << "served without a descriptor?";

    ASSERT_EQ(::prlimit(child.pid(), RLIMIT_NOFILE, &original, nullptr), 0);
    EXPECT_EQ(child.read_line(10s), t(messages::ACCEPTING_AGAIN));
    ASSERT_EQ(phone.wait_for(15s), std::future_status::ready);
    EXPECT_EQ(phone.get(), "ok");
}
#endif

} // namespace
} // namespace ostrelle
