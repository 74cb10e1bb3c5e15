#include "receiver/receiver.h"

#include "receiver/tls.h"
#include "support/identity_fixture.h"
#include "support/raw_socket.h"
#include "support/recording_poster.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

TEST_F(ReceiverService, RefusesAFifthSessionAtOnceAndServesAgainWhenASlotFrees) {
    receiver->start();
    std::vector<std::unique_ptr<TlsConnection>> sessions;
    for (int i = 0; i < 4; ++i)
        sessions.push_back(handshake());

    const Socket fifth = connect_tcp("127.0.0.1", receiver->port());
    EXPECT_TRUE(testing::closed_without_a_byte(fifth, 2s));

    // The peer closes: its session ends and gives the slot back; until it has, a new connection is refused.
    sessions.pop_back();
    std::unique_ptr<TlsConnection> served;
    for (const auto deadline = std::chrono::steady_clock::now() + 5s;
         !served && std::chrono::steady_clock::now() < deadline;) {
        try {
            served = handshake();
        } catch (const OsError&) {
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_TRUE(served);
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

TEST_F(ReceiverService, APortInUseFailsToStartWithAnOsError) {
    receiver->start();
    testing::TempDir other_state;
    testing::copy_prepared_identity(other_state.path());
    const auto second = std::make_unique<Receiver>(other_state.path(), std::make_unique<testing::RecordingPoster>(log),
                                                   receiver->port());
    EXPECT_THROW(second->start(), OsError);
    second->close();
}

TEST_F(ReceiverService, AKeyOfAnotherCertificateFailsToStart) {
    testing::TempDir other;
    ensure_identity(other.path());
    // Removed first: MinGW's copy_file refuses overwrite_existing with "File exists".
    std::filesystem::remove(state / "receiver.key");
    std::filesystem::copy_file(other / "receiver.key", state / "receiver.key");
    const auto mismatched =
        std::make_unique<Receiver>(state.path(), std::make_unique<testing::RecordingPoster>(log), 0);
    EXPECT_THROW(mismatched->start(), OsError);
    mismatched->close();
}

} // namespace
} // namespace ostrelle
