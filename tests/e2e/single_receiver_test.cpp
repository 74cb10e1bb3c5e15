// One receiver per state directory, with the real program: a later start finds the directory taken and ends (the
// headless one with a message, the windowed one after the running window came to the front), never serves beside
// the first, and a receiver killed with SIGKILL leaves nothing that blocks the next start. The window runs on Qt's
// offscreen platform here; tests/e2e/desk_e2e_test.cpp watches it come to the front on a real X server.
#include "platform/socket.h"
#include "support/child_process.h"
#include "support/identity_fixture.h"
#include "support/scanner_peer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace ostrelle {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string ID = "6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c";
// The English text of the refusal, up to where the directory is named.
const std::string ALREADY_RUNNING = "Another Ostrelle Receiver is already running with the data folder ";

std::map<std::string, std::string> english(std::map<std::string, std::string> more = {}) {
    more.emplace("LANGUAGE", "en");
    more.emplace("QT_QPA_PLATFORM", "offscreen");
    more.emplace("OSTRELLE_AUTOCLOSE_DIALOGS_MS", "300");
    return more;
}

std::vector<std::string> headless(const fs::path& state, const std::string& port = "0") {
    return {OSTRELLE_RECEIVER_BINARY, "--no-ui", "--port", port, "--host", "10.0.0.7", "--state-dir", state.string()};
}

std::vector<std::string> windowed(const fs::path& state, int port) {
    return {
        OSTRELLE_RECEIVER_BINARY, "--port", std::to_string(port), "--host", "10.0.0.7", "--state-dir", state.string()};
}

int port_of(const std::string& uri) {
    std::smatch found;
    EXPECT_TRUE(std::regex_search(uri, found, std::regex("&port=([0-9]+)&"))) << uri;
    return std::stoi(found[1]);
}

// A port no one listens on now.
int free_port() {
    const Socket probe = listen_tcp(0, 1);
    return bound_port(probe);
}

// The phone greets the receiver at `port` and sends a scan: "not_armed" from a receiver that serves.
std::optional<std::string> scan_status(int port, const fs::path& state) {
    testing::ScannerPeer phone(port);
    if (phone.greet(testing::read_file(state / "pair-token")).value("status", "") != "ok")
        return std::nullopt;
    phone.send(testing::ScannerPeer::event(ID, "4006381333931"));
    const auto reply = phone.read();
    return reply ? std::optional<std::string>(reply->value("status", "")) : std::nullopt;
}

// A windowed receiver at `port`, once it listens.
void wait_until_listening(int port, testing::ChildProcess& program) {
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline && !program.wait(100ms)) {
        try {
            testing::ScannerPeer probe(port);
            return;
        } catch (const OsError&) {
        }
    }
    FAIL() << "the receiver did not listen: " << program.standard_error();
}

TEST(SingleReceiver, ASecondHeadlessStartEndsWithAMessageNamingTheDirectoryAndTheFirstServesOn) {
    testing::TempDir state;
    testing::ChildProcess first(headless(state.path()), english());
    const auto uri = first.read_line(60s);
    ASSERT_TRUE(uri) << first.standard_error();

    const auto started = Clock::now();
    const testing::Finished second = testing::run_to_end(headless(state.path()), english());
    EXPECT_LT(Clock::now() - started, 10s);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "") << "no pairing URI from a start that does not serve";
    EXPECT_NE(second.err.find(ALREADY_RUNNING + state.path().string()), std::string::npos) << second.err;
    EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), 1) << second.err;

    EXPECT_EQ(scan_status(port_of(*uri), state.path()), "not_armed");
    first.send(ChildSignal::interrupt);
    EXPECT_EQ(first.wait(10s), 0);
}

TEST(SingleReceiver, OfTwoFirstStartsOnAFreshDirectoryOneServesAndTheOtherEnds) {
    testing::TempDir parent;
    const fs::path state = parent / "fresh";
    testing::ChildProcess one(headless(state), english());
    testing::ChildProcess other(headless(state), english());
    std::optional<int> ended;
    testing::ChildProcess* serving = nullptr;
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline && !(ended && serving)) {
        for (testing::ChildProcess* program : {&one, &other}) {
            if (!ended && (ended = program->wait(50ms)))
                continue;
            if (!serving && program->read_line(50ms))
                serving = program;
        }
    }
    ASSERT_TRUE(ended) << one.standard_error() << other.standard_error();
    ASSERT_NE(serving, nullptr);
    EXPECT_EQ(*ended, 1);
    serving->send(ChildSignal::interrupt);
    EXPECT_EQ(serving->wait(10s), 0);
    // One identity, made once: the certificate, its key and the token belong together.
    testing::ChildProcess again(headless(state), english());
    EXPECT_TRUE(again.read_line(60s)) << again.standard_error();
}

TEST(SingleReceiver, AReceiverKilledWithSigkillBlocksNoStartAndLeavesItsIdentity) {
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "killed window" : "killed headless");
        testing::TempDir state;
        testing::copy_prepared_identity(state.path());
        const int port = free_port();
        testing::ChildProcess killed(
            window ? windowed(state.path(), port) : headless(state.path(), std::to_string(port)), english());
        wait_until_listening(port, killed);
        killed.send(ChildSignal::kill);
        ASSERT_TRUE(killed.wait(10s));

        const auto started = Clock::now();
        testing::ChildProcess next(headless(state.path()), english());
        const auto uri = next.read_line(60s);
        ASSERT_TRUE(uri) << next.standard_error();
        EXPECT_LT(Clock::now() - started, 10s);
        EXPECT_NE(uri->find("&token=" + testing::read_file(state / "pair-token")), std::string::npos);
        EXPECT_EQ(scan_status(port_of(*uri), state.path()), "not_armed");
        next.send(ChildSignal::interrupt);
        EXPECT_EQ(next.wait(10s), 0);
    }
}

// The later window start asks the first to come to the front and ends with 0; were it to build a receiver, it would
// fail on the port the first one holds.
TEST(SingleReceiver, ASecondWindowStartLeavesItToTheRunningWindowAndEndsWithZero) {
    testing::TempDir state;
    testing::copy_prepared_identity(state.path());
    const int port = free_port();
    testing::ChildProcess first(windowed(state.path(), port), english());
    wait_until_listening(port, first);

    const auto started = Clock::now();
    const testing::Finished second = testing::run_to_end(windowed(state.path(), port), english());
    EXPECT_LT(Clock::now() - started, 10s);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("its window was brought to the front"), std::string::npos) << second.err;
    EXPECT_EQ(second.err.find("dialog closed"), std::string::npos) << "no box: " << second.err;

    EXPECT_EQ(scan_status(port, state.path()), "not_armed") << "the first one serves on";
    first.send(ChildSignal::terminate);
    EXPECT_EQ(first.wait(20s), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(state / "receiver.sock"))) << "the channel goes with the receiver";
}

TEST(SingleReceiver, AWindowStartBesideAHeadlessReceiverSaysSoInABoxAndEndsWithOne) {
    testing::TempDir state;
    testing::ChildProcess first(headless(state.path()), english());
    ASSERT_TRUE(first.read_line(60s)) << first.standard_error();
    const auto started = Clock::now();
    const testing::Finished second = testing::run_to_end(windowed(state.path(), free_port()), english());
    EXPECT_LT(Clock::now() - started, 10s) << "the headless receiver answers at once";
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("dialog closed by OSTRELLE_AUTOCLOSE_DIALOGS_MS: Ostrelle: " + ALREADY_RUNNING +
                              state.path().string()),
              std::string::npos)
        << second.err;
    first.send(ChildSignal::interrupt);
    EXPECT_EQ(first.wait(10s), 0);
}

TEST(SingleReceiver, DiagnosticsNeedNoLock) {
    testing::TempDir state;
    testing::ChildProcess first(headless(state.path()), english());
    ASSERT_TRUE(first.read_line(60s)) << first.standard_error();
    const testing::Finished report =
        testing::run_to_end({OSTRELLE_RECEIVER_BINARY, "--diagnostics", (state / "report.json").string()}, english());
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_TRUE(fs::exists(state / "report.json"));
    first.send(ChildSignal::interrupt);
    EXPECT_EQ(first.wait(10s), 0);
}

} // namespace
} // namespace ostrelle
