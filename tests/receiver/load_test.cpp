// Load held, nothing lost: four phones send as fast as the replies allow while arming flips, more connections knock
// at a full house, and a slow client dribbles its greeting. The receiver runs in-process with a recording poster.
#include "receiver/receiver.h"

#include "protocol/sqlite.h"
#include "receiver/tls.h"
#include "support/identity_fixture.h"
#include "support/raw_socket.h"
#include "support/recording_poster.h"
#include "support/scanner_peer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <latch>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace ostrelle {
namespace {

using namespace std::chrono_literals;
using testing::ScannerPeer;

constexpr int SESSIONS = SESSION_SLOTS;
constexpr int EVENTS_PER_SESSION = 500;
constexpr int INTRUDERS = 16; // the fifth to twentieth connection
constexpr auto DRIBBLE_INTERVAL = 7s;

std::string event_id(int session, int number) {
    char id[37];
    std::snprintf(id, sizeof id, "%08x-%04x-4000-8000-000000000000", static_cast<unsigned>(number),
                  static_cast<unsigned>(session));
    return id;
}

// One event as the phone saw it: the status of every reply, in order, or a description of what went wrong.
struct Sent {
    std::string id;
    std::string text;
    std::vector<std::string> replies;
};

std::string status_for(const std::optional<Message>& reply, const std::string& id) {
    if (!reply)
        return "<closed>";
    if (reply->value("type", "") != "status" || reply->value("id", "") != id)
        return "<unexpected " + reply->dump() + ">";
    return reply->value("status", "<no status>");
}

// Sends one event and reads the replies its first answer promises; any other first answer is recorded and stops.
Sent send_event(ScannerPeer& phone, const std::string& id, const std::string& text) {
    Sent sent{id, text, {}};
    phone.send(ScannerPeer::event(id, text));
    sent.replies.push_back(status_for(phone.read(), id));
    if (sent.replies.back() == "received")
        sent.replies.push_back(status_for(phone.read(), id));
    return sent;
}

bool typed(const Sent& sent) {
    return sent.replies == std::vector<std::string>{"received", "input_sent"};
}
bool refused(const Sent& sent) {
    return sent.replies == std::vector<std::string>{"not_armed"};
}

class Load : public ::testing::Test {
protected:
    void SetUp() override {
        testing::copy_prepared_identity(state.path());
        log->post_duration = 1ms;
        receiver = std::make_unique<Receiver>(state.path(), std::make_unique<testing::RecordingPoster>(log), 0);
        receiver->start();
    }
    void TearDown() override { receiver->close(); }

    std::unique_ptr<ScannerPeer> greeted_phone() {
        auto phone = std::make_unique<ScannerPeer>(receiver->port(), 30s);
        const Message hello = phone->greet(receiver->token());
        if (hello.value("status", "") != "ok")
            throw std::runtime_error("greeting refused: " + hello.dump());
        return phone;
    }

    std::int64_t ledger_rows() {
        Database database(state / "events.sqlite");
        Statement count = database.prepare("SELECT count(*) FROM event");
        count.step();
        return std::stoll(count.column_text(0).value_or("-1"));
    }

    testing::TempDir state;
    std::shared_ptr<testing::PosterLog> log = std::make_shared<testing::PosterLog>();
    std::unique_ptr<Receiver> receiver;
};

TEST_F(Load, FourPhonesWhileArmingFlipsGetExactlyTheirRepliesAndNothingIsLost) {
    std::vector<std::vector<Sent>> sent(SESSIONS);
    std::vector<std::string> failures(SESSIONS);
    std::latch greeted(SESSIONS + 1); // the knocking starts when all four hold their slots
    std::latch knocked(1);            // and the four keep them until it is over
    std::atomic<int> sessions_done{0};

    std::vector<std::thread> phones;
    for (int session = 0; session < SESSIONS; ++session)
        phones.emplace_back([&, session] {
            bool counted = false;
            try {
                const auto phone = greeted_phone();
                greeted.count_down();
                counted = true;
                for (int number = 0; number < EVENTS_PER_SESSION; ++number) {
                    const std::string id = event_id(session, number);
                    sent[session].push_back(send_event(*phone, id, "text of " + id));
                    if (!typed(sent[session].back()) && !refused(sent[session].back()))
                        break;
                }
                knocked.wait();
            } catch (const std::exception& error) {
                failures[session] = error.what();
                if (!counted)
                    greeted.count_down();
            }
            ++sessions_done;
        });

    std::thread arming([&] {
        // Armed spells are longer: a typed event costs two durable commits, a refusal costs nothing.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> armed_us(3000, 10000), disarmed_us(500, 3000);
        bool on = false;
        while (sessions_done < SESSIONS) {
            on = !on;
            receiver->set_armed(on);
            std::this_thread::sleep_for(std::chrono::microseconds(on ? armed_us(random) : disarmed_us(random)));
        }
    });

    greeted.arrive_and_wait();
    int refused_silently = 0;
    for (int knock = 0; knock < INTRUDERS; ++knock) {
        const Socket intruder = connect_tcp("127.0.0.1", receiver->port());
        refused_silently += testing::closed_without_a_byte(intruder, 2s);
        std::this_thread::sleep_for(50ms);
    }
    knocked.count_down();
    for (std::thread& phone : phones)
        phone.join();
    arming.join();

    EXPECT_EQ(refused_silently, INTRUDERS) << "every connection beyond the four is closed at once without a byte";
    for (int session = 0; session < SESSIONS; ++session)
        EXPECT_EQ(failures[session], "") << "session " << session;
    EXPECT_FALSE(log->overlapped) << "two posts ran at once";

    std::map<std::string, int> posted;
    for (const auto& post : log->snapshot())
        ++posted[post.text];
    int typed_count = 0, refused_count = 0;
    Ledger ledger(state / "events.sqlite");
    for (int session = 0; session < SESSIONS; ++session) {
        ASSERT_EQ(sent[session].size(), static_cast<std::size_t>(EVENTS_PER_SESSION)) << "session " << session;
        for (const Sent& event : sent[session]) {
            if (typed(event)) {
                ++typed_count;
                EXPECT_EQ(ledger.status(event.id), "input_sent") << event.id;
                EXPECT_EQ(posted[event.text], 1) << event.id << " is recorded as typed";
            } else {
                ASSERT_TRUE(refused(event)) << event.id << " got " << ::testing::PrintToString(event.replies);
                ++refused_count;
                EXPECT_EQ(ledger.status(event.id), std::nullopt) << event.id << " was refused";
                EXPECT_EQ(posted.count(event.text), 0u) << event.id << " was refused";
            }
        }
    }
    EXPECT_GT(typed_count, 0) << "arming never took effect: the run proves nothing";
    EXPECT_GT(refused_count, 0) << "disarming never took effect: the run proves nothing";
    EXPECT_EQ(ledger_rows(), typed_count) << "one row per typed event, none for a refused one";
    EXPECT_EQ(log->snapshot().size(), static_cast<std::size_t>(typed_count));
}

// A client that sends its greeting one byte every 7 seconds keeps its own session alive, holds exactly one slot,
// and never holds back the three phones beside it.
void slow_greeting_holds_only_its_slot(Receiver& receiver, int dribbled_bytes) {
    ASSERT_TRUE(receiver.set_armed(true));
    TlsConnection slow(make_client_context(), connect_tcp("127.0.0.1", receiver.port()));
    slow.socket().set_timeouts(30s);
    slow.connect_handshake();

    constexpr int NORMAL = SESSION_SLOTS - 1;
    std::vector<std::unique_ptr<ScannerPeer>> phones;
    for (int i = 0; i < NORMAL; ++i) {
        phones.push_back(std::make_unique<ScannerPeer>(receiver.port(), 30s));
        ASSERT_EQ(phones.back()->greet(receiver.token()).value("status", ""), "ok");
    }
    const Socket fifth = connect_tcp("127.0.0.1", receiver.port());
    EXPECT_TRUE(testing::closed_without_a_byte(fifth, 2s)) << "the slow client and the three hold all four slots";

    const std::string hello = Message{{"v", 1}, {"type", "hello"}, {"token", receiver.token()}}.dump() + "\n";
    ASSERT_LT(static_cast<std::size_t>(dribbled_bytes), hello.size());
    std::atomic<bool> dribbling{true};
    std::vector<int> answered(NORMAL, 0);
    std::vector<std::chrono::steady_clock::duration> slowest(NORMAL);
    std::vector<std::string> wrong(NORMAL);
    std::vector<std::thread> served;
    for (int i = 0; i < NORMAL; ++i)
        served.emplace_back([&, i] {
            try {
                for (int number = 0; dribbling; ++number) {
                    const auto started = std::chrono::steady_clock::now();
                    const Sent sent = send_event(*phones[i], event_id(100 + i, number), "slow test");
                    slowest[i] = std::max(slowest[i], std::chrono::steady_clock::now() - started);
                    if (!typed(sent)) {
                        wrong[i] = ::testing::PrintToString(sent.replies);
                        return;
                    }
                    ++answered[i];
                }
            } catch (const std::exception& error) {
                wrong[i] = error.what();
            }
        });
    for (int byte = 0; byte < dribbled_bytes; ++byte) {
        slow.send_all(hello.substr(static_cast<std::size_t>(byte), 1));
        std::this_thread::sleep_for(DRIBBLE_INTERVAL);
    }
    dribbling = false;
    for (std::thread& thread : served)
        thread.join();

    slow.send_all(hello.substr(static_cast<std::size_t>(dribbled_bytes)));
    LineReader reader(slow);
    EXPECT_EQ(read_message(reader).value("status", ""), "ok") << "the slow greeting was kept to its end";
    for (int i = 0; i < NORMAL; ++i) {
        EXPECT_EQ(wrong[i], "") << "phone " << i;
        EXPECT_GE(answered[i], 10) << "phone " << i << " was held back";
        EXPECT_LT(slowest[i], 2s) << "phone " << i << " waited on the slow client";
    }
}

TEST_F(Load, ASlowGreetingHoldsOnlyItsOwnSlotForOneDribbleInterval) {
    slow_greeting_holds_only_its_slot(*receiver, 1);
}

// Three bytes, about 21 seconds: run by hand with --gtest_also_run_disabled_tests.
TEST_F(Load, DISABLED_ASlowGreetingHoldsOnlyItsOwnSlotForThreeBytes) {
    slow_greeting_holds_only_its_slot(*receiver, 3);
}

} // namespace
} // namespace ostrelle
