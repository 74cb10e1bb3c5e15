// The receiver with the macOS poster over a fake of its Quartz layer: arming without the Accessibility permission,
// the permission granted or revoked while the receiver runs, and Secure Input, through real TLS sessions.
#include "localization/message_ids.h"
#include "localization/messages.h"
#include "posters/macos/fake_quartz_input.h"
#include "posters/macos/key_poster.h"
#include "receiver/receiver.h"
#include "support/english_catalogs.h"
#include "support/identity_fixture.h"
#include "support/scanner_peer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ostrelle {
namespace {

using namespace std::chrono_literals;
using testing::FakeQuartzInput;
using testing::ScannerPeer;

const std::string ID = "6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c";
const std::string ACCESS_TEXT = "Allow the receiver under Privacy & Security > Accessibility.";

class QuartzDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        testing::copy_prepared_identity(state.path());
        auto owned = std::make_unique<FakeQuartzInput>();
        input = owned.get();
        receiver = std::make_unique<Receiver>(
            state.path(), std::make_unique<KeyPoster>(std::move(owned), [] { return ACCESS_TEXT; }), 0);
        receiver->start();
    }
    void TearDown() override { receiver->close(); }

    std::unique_ptr<ScannerPeer> greeted() {
        auto peer = std::make_unique<ScannerPeer>(receiver->port());
        EXPECT_EQ(peer->greet(receiver->token()), Message({{"v", 1}, {"type", "hello"}, {"status", "ok"}}));
        return peer;
    }

    // The text that reached the system: the Unicode strings of the posted key-down events, in order.
    std::u16string typed() const {
        std::u16string text;
        for (const std::size_t n : input->posted) {
            const FakeQuartzInput::Event& event = input->events[n];
            if (event.key_down && event.unicode)
                text += *event.unicode;
        }
        return text;
    }

    // Every status text put so far, waiting up to 3 s for at least `at_least` of them.
    std::vector<std::string> ui_texts(std::size_t at_least) {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        for (;;) {
            while (auto text = receiver->ui_events().take())
                texts.push_back(*text);
            if (texts.size() >= at_least || std::chrono::steady_clock::now() >= deadline)
                return texts;
            std::this_thread::sleep_for(10ms);
        }
    }

    std::optional<std::string> ledger_status(const std::string& id) {
        Ledger reader(state / "events.sqlite");
        return reader.status(id);
    }

    testing::TempDir state;
    FakeQuartzInput* input = nullptr;
    std::unique_ptr<Receiver> receiver;
    std::vector<std::string> texts;
};

TEST_F(QuartzDelivery, ArmingWithoutThePermissionPromptsSaysWhereToAllowItAndArmsOnceAllowed) {
    input->trusted_answer = false;
    input->prompted_answer = false;
    EXPECT_FALSE(receiver->set_armed(true, true));
    EXPECT_FALSE(receiver->armed());
    EXPECT_EQ(input->prompted_calls, 1);
    EXPECT_EQ(receiver->poster_refusal(), ACCESS_TEXT);

    // Allowed in System Settings meanwhile: the same receiver arms, with no restart.
    input->trusted_answer = true;
    input->prompted_answer = true;
    ASSERT_TRUE(receiver->set_armed(true, true));
    EXPECT_EQ(receiver->poster_refusal(), "");
    auto peer = greeted();
    peer->send(ScannerPeer::event(ID, "4006381333931"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID, "received"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID, "input_sent"));
    EXPECT_EQ(typed(), u"4006381333931");
}

TEST_F(QuartzDelivery, APermissionRevokedWhileArmedRefusesEachScanUntilItIsBack) {
    ASSERT_TRUE(receiver->set_armed(true, true));
    auto peer = greeted();
    input->trusted_answer = false;
    peer->send(ScannerPeer::event(ID, "abc"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID, "not_ready"));
    EXPECT_TRUE(receiver->armed());
    EXPECT_EQ(ledger_status(ID), std::nullopt);
    EXPECT_TRUE(input->events.empty());
    EXPECT_EQ(ui_texts(2).back(), ACCESS_TEXT);

    input->trusted_answer = true;
    peer->send(ScannerPeer::event(ID, "abc"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID, "received"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID, "input_sent"));
    EXPECT_EQ(typed(), u"abc");
}

TEST_F(QuartzDelivery, SecureInputRefusesTheScanWithItsCauseAndCureAndLosesNothing) {
    ASSERT_TRUE(receiver->set_armed(true, true));
    auto peer = greeted();
    input->secure_input = true;
    peer->send(ScannerPeer::event(ID, "abc"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID, "not_ready"));
    EXPECT_EQ(ledger_status(ID), std::nullopt);
    EXPECT_TRUE(input->events.empty());
    const std::string secure_input_text = t(messages::SECURE_INPUT_ON);
    EXPECT_NE(secure_input_text, messages::SECURE_INPUT_ON); // a real text, not the bare ID
    EXPECT_EQ(ui_texts(2).back(), secure_input_text);

    // Secure Input off again: the phone's resend of the same scan is typed, once.
    input->secure_input = false;
    peer->send(ScannerPeer::event(ID, "abc"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID, "received"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID, "input_sent"));
    EXPECT_EQ(typed(), u"abc");
}

TEST_F(QuartzDelivery, SecureInputThatComesOnJustBeforeThePostFailsTheScanWithoutTypingIt) {
    ASSERT_TRUE(receiver->set_armed(true, true));
    auto peer = greeted();
    input->secure_input_answers = {false, true}; // delivery's readiness test, then the post's own
    peer->send(ScannerPeer::event(ID, "abc"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID, "received"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID, "input_failed"));
    EXPECT_EQ(ledger_status(ID), "input_failed");
    EXPECT_TRUE(input->events.empty());
    EXPECT_EQ(ui_texts(3)[1], t(messages::SCAN_NOT_TYPED, {{"error", t(messages::SECURE_INPUT_ON)}}));

    // Never retried, even once Secure Input is off.
    peer->send(ScannerPeer::event(ID, "abc"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID, "input_failed"));
    EXPECT_TRUE(input->events.empty());
}

} // namespace
} // namespace ostrelle
