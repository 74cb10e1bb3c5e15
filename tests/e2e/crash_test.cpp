// At most once, even through a crash: the armed receiver process is killed with SIGKILL while it types (or between
// the reservation and the first key), restarted on the same state directory, and the phone resends the same event.
// Runs under a private Xvfb with the real X11 poster typing into a small client that records what it receives.
// GoogleTest first: Xlib defines macros (None, Bool) that clash with names inside its headers.
#include <gtest/gtest.h>

#include <ostream>

#include "errors.h"
#include "support/child_process.h"
#include "support/identity_fixture.h"
#include "support/scanner_peer.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "text/utf8.h"

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ostrelle {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::ScannerPeer;

constexpr auto START_TIMEOUT = 30s;
constexpr auto SETTLE = 500ms;  // the sink counts as done when its text has not grown for this long
constexpr auto SINK_STALL = 3s; // how long the sink stops handling events after it first shows text
constexpr auto QUIET = 2s;      // how long a resent event is watched for a second reply or further typing

constexpr const char* LONG_ID = "0c9d8e7f-6a5b-4c3d-9e2f-1a0b9c8d7e6f";
constexpr const char* FRESH_ID = "7e6f5d4c-3b2a-4190-8f7e-6d5c4b3a2910";

// 2048 code points drawn from 259 characters that no Latin layout has, so nearly every key goes through a
// remapped spare key code and typing takes long enough to be cut in the middle.
std::string long_text() {
    std::vector<char32_t> alphabet;
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x3b1, 0x3c9}, {0x430, 0x44f}, {0x561, 0x586}, {0x4e00, 0x4e63}, {0xac00, 0xac3f}};
    for (const auto& [first, last] : ranges)
        for (char32_t c = first; c <= last; ++c)
            alphabet.push_back(c);
    std::string text;
    for (std::size_t i = 0; i < MAX_TEXT; ++i)
        append_utf8(text, alphabet[(i * 11) % alphabet.size()]);
    return text;
}

// The stored status of one event, read through a read-only connection so the check cannot change the ledger.
std::optional<std::string> stored_status(const std::filesystem::path& database, const std::string& id) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> connection(raw, sqlite3_close);
    if (opened != SQLITE_OK)
        throw std::runtime_error("cannot open " + database.string() + ": " + sqlite3_errstr(opened));
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(raw, "SELECT status FROM event WHERE id=?", -1, &prepared, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot read the ledger: ") + sqlite3_errmsg(raw));
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(prepared, sqlite3_finalize);
    sqlite3_bind_text(prepared, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(prepared) != SQLITE_ROW)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(prepared, 0)));
}

std::string status_of(const std::optional<Message>& reply) {
    return reply ? reply->value("status", "<no status>") : "<closed>";
}

struct CrashCase {
    const char* name;
    bool kill_after_first_key; // false: the kill follows the "received" reply at once (the power cut)
};

// Test output names the case instead of dumping its bytes.
void PrintTo(const CrashCase& c, std::ostream* out) {
    *out << c.name;
}

class AtMostOnceThroughACrash : public ::testing::TestWithParam<CrashCase> {
protected:
    void SetUp() override {
        server = std::make_unique<testing::Xvfb>();
        testing::copy_prepared_identity(state.path());
        token = testing::read_file(state / "pair-token");
        // The sink stalls after the first text, so the poster waits for it mid-text however loaded the machine is.
        sink =
            std::make_unique<ChildProcess>(std::vector<std::string>{OSTRELLE_X_TEXT_SINK, "--stall-after-first-text"},
                                           std::map<std::string, std::string>{{"DISPLAY", server->display()}});
        ASSERT_EQ(sink->read_line(START_TIMEOUT), "ready") << sink->standard_error();
    }

    // The armed receiver on the state directory; returns its port.
    int start_receiver() {
        receiver = std::make_unique<ChildProcess>(
            std::vector<std::string>{OSTRELLE_ARMED_RECEIVER, state.path().string(), server->display()});
        const auto port = receiver->read_line(START_TIMEOUT);
        if (!port)
            throw std::runtime_error("the armed receiver did not start: " + receiver->standard_error());
        return std::stoi(*port);
    }

    // Everything the sink has shown since the last call.
    std::string new_text() { return sink->remaining_output(); }

    // Everything the sink shows from now until it has been quiet for `quiet`.
    std::string text_until_quiet(std::chrono::milliseconds quiet) {
        std::string text;
        auto last_growth = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - last_growth < quiet) {
            std::this_thread::sleep_for(50ms);
            const std::string more = new_text();
            if (!more.empty()) {
                text += more;
                last_growth = std::chrono::steady_clock::now();
            }
        }
        return text;
    }

    testing::TempDir state;
    std::unique_ptr<testing::Xvfb> server;
    std::string token;
    std::unique_ptr<ChildProcess> sink;
    std::unique_ptr<ChildProcess> receiver;
};

TEST_P(AtMostOnceThroughACrash, TheResentEventIsAnsweredReceivedAndNeverTypedAgain) {
    const std::string text = long_text();
    {
        ScannerPeer phone(start_receiver());
        ASSERT_EQ(status_of(phone.greet(token)), "ok");
        phone.send(ScannerPeer::event(LONG_ID, text));
        ASSERT_EQ(status_of(phone.read()), "received");
        if (GetParam().kill_after_first_key) {
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            std::string first;
            while (first.empty() && std::chrono::steady_clock::now() < deadline)
                first = new_text();
            ASSERT_FALSE(first.empty()) << "nothing was typed";
            receiver->send(ChildSignal::kill);
            const std::string typed = first + text_until_quiet(SINK_STALL + SETTLE);
            ASSERT_TRUE(text.starts_with(typed)) << "typed out of order before the crash";
            ASSERT_LT(typed.size(), text.size()) << "the kill came after the whole text: no crash while typing";
        } else {
            receiver->send(ChildSignal::kill);
            const std::string typed = text_until_quiet(SINK_STALL + SETTLE);
            ASSERT_TRUE(text.starts_with(typed)) << "typed out of order before the crash";
            ASSERT_LT(typed.size(), text.size()) << "the kill came after the whole text";
        }
        ASSERT_EQ(receiver->wait(5s), 128 + SIGKILL);
    }

    const int port = start_receiver();
    {
        ScannerPeer phone(port, QUIET);
        ASSERT_EQ(status_of(phone.greet(token)), "ok");
        phone.send(ScannerPeer::event(LONG_ID, text));
        EXPECT_EQ(status_of(phone.read()), "received");
        EXPECT_THROW(phone.read(), TimeoutError) << "a resent event whose outcome was lost gets one reply only";
    }
    EXPECT_EQ(text_until_quiet(QUIET), "") << "the resent event was typed again";
    EXPECT_EQ(stored_status(state / "events.sqlite", LONG_ID), "received");

    // The restarted receiver still types a fresh event, whole and alone.
    const std::string fresh = "fresh after restart, \u65b0\u3057\u3044 \u0436";
    ScannerPeer phone(port);
    ASSERT_EQ(status_of(phone.greet(token)), "ok");
    phone.send(ScannerPeer::event(FRESH_ID, fresh));
    const std::string first = status_of(phone.read());
    const std::string outcome = status_of(phone.read());
    const std::string shown = text_until_quiet(SINK_STALL + SETTLE); // the stall may come now
    const std::string receiver_output = receiver->standard_error();
    EXPECT_EQ(first, "received");
    EXPECT_EQ(outcome, "input_sent") << receiver_output;
    EXPECT_EQ(shown, fresh) << receiver_output;
    EXPECT_EQ(stored_status(state / "events.sqlite", FRESH_ID), "input_sent");
    EXPECT_EQ(stored_status(state / "events.sqlite", LONG_ID), "received");
}

INSTANTIATE_TEST_SUITE_P(Kill, AtMostOnceThroughACrash,
                         ::testing::Values(CrashCase{"WhileTyping", true}, CrashCase{"BeforeTheFirstKey", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ostrelle
