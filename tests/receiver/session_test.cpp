// Scanner sessions and event delivery over real TLS, with a poster that records instead of typing.
#include "localization/message_ids.h"
#include "localization/messages.h"
#include "receiver/receiver.h"
#include "storage/sqlite.h"
#include "support/english_catalogs.h"
#include "support/identity_fixture.h"
#include "support/recording_poster.h"
#include "support/scanner_peer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace ostrelle {
namespace {

using namespace std::chrono_literals;
using testing::ScannerPeer;

const std::string ID_A = "6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c";
const std::string ID_B = "00000000-0000-0000-0000-000000000000";

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        testing::copy_prepared_identity(state.path());
        receiver = std::make_unique<Receiver>(state.path(), std::make_unique<testing::RecordingPoster>(log), 0);
        receiver->start();
    }
    void TearDown() override { receiver->close(); }

    std::unique_ptr<ScannerPeer> greeted(const std::string& device = "Pixel") {
        auto peer = std::make_unique<ScannerPeer>(receiver->port());
        EXPECT_EQ(peer->greet(receiver->token(), Message(device)),
                  Message({{"v", 1}, {"type", "hello"}, {"status", "ok"}}));
        return peer;
    }

    // Every status text put so far, in order, waiting up to 3 s for at least `at_least` of them.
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

    // Waits until every session has ended: each puts its last status text before it counts as ended.
    void wait_until_sessions_end() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (receiver->open_sessions() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(receiver->open_sessions(), 0) << "a session did not end";
    }

    std::optional<std::string> ledger_status(const std::string& id) {
        Ledger reader(state / "events.sqlite");
        return reader.status(id);
    }

    testing::TempDir state;
    std::shared_ptr<testing::PosterLog> log = std::make_shared<testing::PosterLog>();
    std::unique_ptr<Receiver> receiver;
    std::vector<std::string> texts;
};

TEST_F(Session, AFreshArmedEventIsRecordedTypedOnceAndAnsweredTwice) {
    ASSERT_TRUE(receiver->set_armed(true, true));
    receiver->set_suffix(Suffix::tab);
    auto peer = greeted();
    peer->send(ScannerPeer::event(ID_A, "Grüße 😀"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID_A, "received"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID_A, "input_sent"));
    EXPECT_EQ(ledger_status(ID_A), "input_sent");

    // The same event again: its stored outcome, one reply, never typed twice, no status text.
    peer->send(ScannerPeer::event(ID_A, "Grüße 😀"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID_A, "input_sent"));
    peer->send(Message({{"v", 1}, {"type", "ping"}}));
    EXPECT_EQ(peer->read(), Message({{"v", 1}, {"type", "pong"}}));

    const auto posts = log->snapshot();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].text, "Grüße 😀");
    EXPECT_EQ(posts[0].suffix, "tab");
    EXPECT_EQ(ui_texts(2), (std::vector<std::string>{
                               t(messages::PHONE_CONNECTED, {{"name", "Pixel"}}),
                               t(messages::LAST_EVENT, {{"kind", "scan"}, {"status", "input_sent"}, {"value", 7}}),
                           }));
}

TEST_F(Session, RefusedEventsAreAnsweredButNeverRecorded) {
    auto peer = greeted();
    peer->send(ScannerPeer::event(ID_A, "first", "test"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID_A, "not_armed"));

    ASSERT_TRUE(receiver->set_armed(true));
    log->ready_failure = "No window in front";
    peer->send(ScannerPeer::event(ID_A, "first", "test"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID_A, "not_ready"));
    EXPECT_EQ(ledger_status(ID_A), std::nullopt);
    EXPECT_TRUE(log->snapshot().empty());

    // Once ready, the same event is handled afresh and typed.
    log->ready_failure.reset();
    peer->send(ScannerPeer::event(ID_A, "first", "test"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID_A, "received"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID_A, "input_sent"));
    EXPECT_EQ(ui_texts(3)[1], "No window in front");
}

// The window tells the person at the computer about events that found input off, naming the phone.
TEST_F(Session, EveryEventRefusedForInputOffNamesItsPhoneAndNoOtherDoes) {
    auto pixel = greeted("Pixel 8");
    auto unnamed = std::make_unique<ScannerPeer>(receiver->port());
    ASSERT_EQ(unnamed->greet(receiver->token()).value("status", ""), "ok");
    pixel->send(ScannerPeer::event(ID_A, "one"));
    EXPECT_EQ(pixel->read(), ScannerPeer::status(ID_A, "not_armed"));
    unnamed->send(ScannerPeer::event(ID_B, "two", "test"));
    EXPECT_EQ(unnamed->read(), ScannerPeer::status(ID_B, "not_armed"));
    pixel->send(ScannerPeer::event(ID_A, "one"));
    EXPECT_EQ(pixel->read(), ScannerPeer::status(ID_A, "not_armed"));

    ASSERT_TRUE(receiver->set_armed(true));
    pixel->send(ScannerPeer::event(ID_A, "one")); // typed
    EXPECT_EQ(pixel->read(), ScannerPeer::status(ID_A, "received"));
    EXPECT_EQ(pixel->read(), ScannerPeer::status(ID_A, "input_sent"));
    log->ready_failure = "No window in front";
    pixel->send(ScannerPeer::event(ID_B, "two")); // armed, but the poster is not ready: no word of input off
    EXPECT_EQ(pixel->read(), ScannerPeer::status(ID_B, "not_ready"));

    std::vector<std::string> names;
    while (auto scan = receiver->scans().take()) {
        if (scan->status == EventStatus::not_armed)
            names.push_back(scan->phone);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Pixel 8", t(messages::UNNAMED_DEVICE), "Pixel 8"}));
}

TEST_F(Session, AFailedPostIsRecordedAsFailedAndNeverRetried) {
    ASSERT_TRUE(receiver->set_armed(true));
    log->post_failure = "The system did not accept a key event";
    auto peer = greeted();
    peer->send(ScannerPeer::event(ID_A, "abc"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID_A, "received"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID_A, "input_failed"));
    EXPECT_EQ(ledger_status(ID_A), "input_failed");
    const auto shown = ui_texts(3);
    EXPECT_EQ(shown[1], t(messages::SCAN_NOT_TYPED, {{"error", "The system did not accept a key event"}}));
    EXPECT_EQ(shown[2], t(messages::LAST_EVENT, {{"kind", "scan"}, {"status", "input_failed"}, {"value", 3}}));

    log->post_failure.reset();
    peer->send(ScannerPeer::event(ID_A, "abc"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID_A, "input_failed"));
    EXPECT_TRUE(log->snapshot().empty());
}

TEST_F(Session, AnIdReusedForAnotherTextEndsTheSessionWithoutAReply) {
    ASSERT_TRUE(receiver->set_armed(true));
    auto peer = greeted();
    peer->send(ScannerPeer::event(ID_A, "one"));
    peer->read();
    peer->read();
    peer->send(ScannerPeer::event(ID_A, "two"));
    EXPECT_TRUE(peer->closed_silently());
    EXPECT_EQ(ui_texts(3).back(),
              t(messages::CONNECTION_ENDED_WITH_ERROR, {{"error", "Event ID reused for another payload"}}));
    EXPECT_EQ(log->snapshot().size(), 1u);
}

TEST_F(Session, ALoneSurrogateIsRefusedByTheLedgerOnlyWhenArmed) {
    auto peer = greeted();
    const std::string line = R"({"v":1,"type":"scan","id":")" + ID_B + R"(","text":"a\ud800b"})";
    peer->send_line(line);
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID_B, "not_armed"));
    ASSERT_TRUE(receiver->set_armed(true));
    peer->send_line(line);
    EXPECT_TRUE(peer->closed_silently());
    EXPECT_NE(ui_texts(2).back().find(t(messages::CONNECTION_ENDED_WITH_ERROR, {{"error", ""}})), std::string::npos);
    EXPECT_EQ(ledger_status(ID_B), std::nullopt);
    EXPECT_TRUE(log->snapshot().empty());
}

struct GreetingCase {
    const char* name;
    std::function<std::string(const std::string& token)> line;
    std::string expected_status; // "" when no reply is expected
    bool shows_error;
};

TEST_F(Session, GreetingsAreCheckedBeforeAnythingElse) {
    const std::vector<GreetingCase> cases = {
        {"one wrong character",
         [](const std::string& token) {
             std::string wrong = token;
             wrong.back() = wrong.back() == 'A' ? 'B' : 'A';
             return Message({{"v", 1}, {"type", "hello"}, {"token", wrong}}).dump();
         },
         "rejected", false},
        {"token with non-ASCII",
         [](const std::string& token) { return R"({"v":1,"type":"hello","token":")" + token.substr(1) + "é\"}"; },
         "rejected", false},
        {"not a hello",
         [](const std::string& token) {
             return Message({{"v", 1}, {"type", "ping"}, {"token", token}}).dump();
         },
         "rejected", false},
        {"token not text", [](const std::string&) { return R"({"v":1,"type":"hello","token":1})"; }, "rejected", false},
        {"not JSON", [](const std::string&) { return "hello"; }, "", true},
        {"wrong version",
         [](const std::string& token) { return R"({"v":"1","type":"hello","token":")" + token + "\"}"; }, "", true},
        {"nested too deep", [](const std::string&) { return std::string(100, '[') + std::string(100, ']'); }, "",
         false},
    };
    for (const GreetingCase& greeting : cases) {
        ScannerPeer peer(receiver->port());
        peer.send_line(greeting.line(receiver->token()));
        if (!greeting.expected_status.empty()) {
            EXPECT_EQ(peer.read(), Message({{"v", 1}, {"type", "hello"}, {"status", greeting.expected_status}}))
                << greeting.name;
        }
        EXPECT_TRUE(peer.closed_silently()) << greeting.name;
        wait_until_sessions_end();
        std::vector<std::string> shown;
        while (auto text = receiver->ui_events().take())
            shown.push_back(*text);
        EXPECT_EQ(shown.size(), greeting.shows_error ? 1u : 0u) << greeting.name;
    }
}

TEST_F(Session, DeviceNamesUpToEightyCharactersAreShownAsSent) {
    const std::string eighty(80, 'x');
    const std::vector<std::pair<Message, std::string>> cases = {
        {Message(eighty), eighty},
        {Message(std::string(81, 'x')), t(messages::UNNAMED_DEVICE)},
        {Message(""), ""},
        {Message(std::string(80, 'e') + ""), std::string(80, 'e')},
        {Message(42), t(messages::UNNAMED_DEVICE)},
        {Message("<b>Ünï</b> 📱"), "<b>Ünï</b> 📱"},
    };
    for (const auto& [device, shown] : cases) {
        ScannerPeer peer(receiver->port());
        EXPECT_EQ(peer.greet(receiver->token(), device).value("status", ""), "ok");
        texts.clear();
        EXPECT_EQ(ui_texts(1).front(), t(messages::PHONE_CONNECTED, {{"name", shown}})) << device.dump();
    }
    ScannerPeer without(receiver->port());
    without.greet(receiver->token());
    texts.clear();
    EXPECT_EQ(ui_texts(1).front(), t(messages::PHONE_CONNECTED, {{"name", t(messages::UNNAMED_DEVICE)}}));
}

TEST_F(Session, AnInvalidEventEndsTheSessionWithItsReason) {
    const std::vector<std::pair<Message, std::string>> cases = {
        {ScannerPeer::event(ID_A, "x", "Scan"), "Unsupported event"},
        {Message({{"v", 1}, {"type", "hello"}, {"token", "again"}}), "Unsupported event"},
        {ScannerPeer::event("6F1C2A3B-0D4E-4F5A-8B6C-7D8E9F0A1B2C", "x"), "Noncanonical event ID"},
        {ScannerPeer::event(ID_A, "a\tb"), "Control characters are not sent as text"},
    };
    ASSERT_TRUE(receiver->set_armed(true));
    for (const auto& [message, reason] : cases) {
        auto peer = greeted();
        peer->send(message);
        EXPECT_TRUE(peer->closed_silently()) << reason;
        texts.clear();
        EXPECT_EQ(ui_texts(2).back(), t(messages::CONNECTION_ENDED_WITH_ERROR, {{"error", reason}})) << reason;
    }
    EXPECT_TRUE(log->snapshot().empty());
}

TEST_F(Session, SilenceEndsASessionQuietlyAndAStalledHandshakeWithAnError) {
    auto quiet = greeted();
    Socket stalled = connect_tcp("127.0.0.1", receiver->port());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(quiet->closed_silently());
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GT(waited, 7s);
    EXPECT_LT(waited, 10s);
    wait_until_sessions_end();
    const auto shown = ui_texts(2);
    ASSERT_EQ(shown.size(), 2u); // the greeting, then the handshake's time-out; the quiet end adds nothing
    EXPECT_EQ(shown[1], t(messages::CONNECTION_ENDED_WITH_ERROR, {{"error", "timed out"}}));
}

TEST_F(Session, AConnectionThatNeverGreetsEndsAfterEightSecondsOfSilenceWithAnError) {
    ScannerPeer silent(receiver->port(), 20s); // the TLS handshake is done; nothing else comes
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(silent.closed_silently());
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GT(waited, 7s);
    EXPECT_LT(waited, 10s);
    wait_until_sessions_end();
    const auto shown = ui_texts(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], t(messages::CONNECTION_ENDED_WITH_ERROR, {{"error", "timed out"}}));
}

// Eight seconds between bytes would let a greeting take hours; ten seconds from the accept end it.
TEST_F(Session, AGreetingDribbledByteByByteIsCutTenSecondsAfterTheConnection) {
    ScannerPeer dribbling(receiver->port(), 20s);
    const auto started = std::chrono::steady_clock::now();
    const std::string hello = Message({{"v", 1}, {"type", "hello"}, {"token", receiver->token()}}).dump() + "\n";
    // One byte every 3 seconds, well within the 8 seconds between bytes, until the session has ended.
    bool ended = false;
    for (std::size_t sent = 0; !ended && sent < hello.size() - 1; ++sent) {
        try {
            dribbling.send_bytes(hello.substr(sent, 1));
        } catch (const OsError&) {
        }
        for (const auto next = std::chrono::steady_clock::now() + 3s; !ended && std::chrono::steady_clock::now() < next;
             std::this_thread::sleep_for(10ms))
            ended = receiver->open_sessions() == 0;
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(ended) << "the greeting was never cut";
    EXPECT_GT(waited, 9s);
    EXPECT_LT(waited, 12s);
    EXPECT_TRUE(dribbling.closed_silently());
    const auto shown = ui_texts(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], t(messages::CONNECTION_ENDED_WITH_ERROR,
                          {{"error", "The phone did not greet within 10 seconds of connecting"}}));
}

// The database engine fails (here: another connection holds the write lock past the ledger's busy time-out).
TEST_F(Session, ALedgerFailureTypesNothingEndsTheSessionWithoutAReplyAndSaysWhy) {
    ASSERT_TRUE(receiver->set_armed(true));
    auto peer = greeted();
    texts.clear();
    ui_texts(1);
    Database other(state / "events.sqlite");
    other.exec("BEGIN EXCLUSIVE");
    peer->send(ScannerPeer::event(ID_A, "never typed"));
    EXPECT_TRUE(peer->closed_silently());
    other.exec("ROLLBACK");
    wait_until_sessions_end();
    EXPECT_TRUE(log->snapshot().empty());
    EXPECT_EQ(ledger_status(ID_A), std::nullopt);
    texts.clear();
    const auto shown = ui_texts(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], t(messages::LEDGER_FAILED, {{"error", "database is locked"}}));
}

TEST_F(Session, PingsKeepASessionAlivePastItsTimeOut) {
    auto peer = greeted();
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(3s);
        peer->send(Message({{"v", 1}, {"type", "ping"}}));
        EXPECT_EQ(peer->read(), Message({{"v", 1}, {"type", "pong"}}));
    }
}

TEST_F(Session, APlainTcpClientGetsNoProtocolReply) {
    Socket plain = connect_tcp("127.0.0.1", receiver->port());
    const std::string hello = R"({"v":1,"type":"hello","token":"x"})"
                              "\n";
    ASSERT_EQ(send_some(plain, hello), static_cast<std::ptrdiff_t>(hello.size()));
    std::string answer(4096, '\0');
    plain.set_timeouts(5s);
    const auto received = receive_some(plain, answer.data(), answer.size());
    answer.resize(received > 0 ? static_cast<std::size_t>(received) : 0);
    EXPECT_EQ(answer.find("hello"), std::string::npos);
    const auto shown = ui_texts(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].starts_with(t(messages::CONNECTION_ENDED_WITH_ERROR, {{"error", ""}}).substr(0, 5)))
        << shown[0];
}

TEST_F(Session, TwoPhonesAreTypedOneEventAtATime) {
    ASSERT_TRUE(receiver->set_armed(true));
    log->post_duration = 20ms;
    auto send_all = [this](char tag) {
        auto peer = greeted(std::string(1, tag));
        for (int i = 0; i < 10; ++i) {
            char id[37];
            std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012d", static_cast<unsigned>(tag), i);
            peer->send(ScannerPeer::event(id, std::string(1, tag) + std::to_string(i)));
            EXPECT_EQ(peer->read()->value("status", ""), "received");
            EXPECT_EQ(peer->read()->value("status", ""), "input_sent");
        }
    };
    auto first = std::async(std::launch::async, send_all, 'a');
    auto second = std::async(std::launch::async, send_all, 'b');
    first.get();
    second.get();
    EXPECT_EQ(log->snapshot().size(), 20u);
    EXPECT_FALSE(log->overlapped);
}

TEST_F(Session, DisarmingWaitsForTheTextBeingTypedNotForEveryQueuedEvent) {
    ASSERT_TRUE(receiver->set_armed(true));
    std::promise<void> posting, release;
    std::shared_future<void> released = release.get_future().share();
    std::future<bool> disarming;
    // Set by the disarming thread itself: a future may be used by one thread only, and the test thread's get()
    // may empty it at once (libc++ does) while the post still looks at it.
    std::atomic<bool> disarm_returned{false};
    std::atomic<bool> disarmed_before_the_post_ended{false};
    // The first post holds until the test releases it, and notes whether disarming returned meanwhile.
    log->on_post = [&, first = std::make_shared<std::atomic<bool>>(true)] {
        if (!first->exchange(false))
            return;
        posting.set_value();
        released.wait();
        disarmed_before_the_post_ended = disarm_returned.load();
    };
    auto typing = greeted("a");
    typing->send(ScannerPeer::event(ID_A, "typed"));
    posting.get_future().wait();

    disarming = std::async(std::launch::async, [this, &disarm_returned] {
        const bool disarmed = receiver->set_armed(false);
        disarm_returned = true;
        return disarmed;
    });
    EXPECT_EQ(disarming.wait_for(1s), std::future_status::timeout) << "disarming did not wait for the post";
    // Asked after the disarming: refused once it has taken effect, never typed.
    auto queued = greeted("b");
    queued->send(ScannerPeer::event(ID_B, "queued"));
    release.set_value();

    EXPECT_TRUE(disarming.get());
    EXPECT_FALSE(disarmed_before_the_post_ended);
    EXPECT_EQ(typing->read(), ScannerPeer::status(ID_A, "received"));
    EXPECT_EQ(typing->read(), ScannerPeer::status(ID_A, "input_sent"));
    EXPECT_EQ(queued->read(), ScannerPeer::status(ID_B, "not_armed"));
    EXPECT_EQ(log->snapshot().size(), 1u);
}

TEST_F(Session, CloseWaitsForTheEventBeingTypedThenEndsTheSession) {
    ASSERT_TRUE(receiver->set_armed(true));
    log->post_duration = 1s;
    auto peer = greeted();
    peer->send(ScannerPeer::event(ID_A, "slow"));
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID_A, "received"));
    receiver->close();
    EXPECT_EQ(log->posting, 0); // close returned only after the post
    EXPECT_EQ(peer->read(), ScannerPeer::status(ID_A, "input_sent"));
    EXPECT_EQ(ledger_status(ID_A), "input_sent");
    EXPECT_TRUE(peer->closed_silently()); // and after ending the session
}

TEST_F(Session, CloseEndsEverySessionAndReturnsWithEveryThreadJoined) {
    // A greeted phone, a handshake that never starts, and a greeting that never comes: each would hold its session
    // for the whole time-out if close did not shut the connections down.
    auto phone = greeted();
    Socket stalled = connect_tcp("127.0.0.1", receiver->port());
    ScannerPeer silent(receiver->port());
    const auto started = std::chrono::steady_clock::now();
    receiver->close();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_TRUE(phone->closed_silently());
    EXPECT_TRUE(silent.closed_silently());
}

} // namespace
} // namespace ostrelle
