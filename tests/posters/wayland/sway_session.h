#pragma once

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace ostrelle::testing {

// A real wlroots compositor for tests: sway on its headless back end, with a German keyboard layout, and foot (a
// Wayland terminal by others) in it whose shell copies every byte it receives into a file, or no client at all. Sway
// refuses to run as root, so both run as the unprivileged user nobody with a runtime folder of their own; this
// process, as root, still reaches the socket. The caller skips the test where the tools are missing (available()); a
// sway or foot that does not come up throws, with their logs.
class SwaySession {
public:
    explicit SwaySession(bool terminal = true);
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    // Whether this process is root and sway, swaymsg, foot and setpriv are installed; what a skip says otherwise.
    static bool available();
    static constexpr const char* MISSING = "needs root, sway, swaymsg, foot and setpriv";

    // The compositor's socket, an absolute path that wl_display_connect and WAYLAND_DISPLAY take.
    std::string socket() const { return socket_.string(); }
    // What a client started here (as root) needs in its environment: the compositor's socket, a runtime folder and a
    // home of its own, the locale.
    std::map<std::string, std::string> environment() const;
    // The title of the focused window, or nothing.
    std::string focused_title() const;
    // What sway and foot wrote, for a failure's message.
    std::string log() const;
    // Everything the terminal has received so far.
    std::string received() const;
    // Waits until the terminal has received at least `size` bytes after its first `offset` bytes (or the time is
    // up), then a little longer so that extra bytes would show, and returns the bytes after `offset`.
    std::string received_after(std::size_t offset, std::size_t size,
                               std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    TempDir directory_;
    std::filesystem::path runtime_;
    std::filesystem::path ipc_socket_;
    std::filesystem::path socket_;
    std::filesystem::path typed_;
    std::filesystem::path log_;      // what sway writes
    std::filesystem::path foot_log_; // what foot writes
    std::unique_ptr<ChildProcess> sway_;
    std::unique_ptr<ChildProcess> foot_;
};

// A test fixture base with one sway for the whole suite, started before its first test; every test is skipped where
// the tools are missing, and fails with the logs where they are there but sway or foot does not come up.
template <typename Base> class WithSwaySession : public Base {
protected:
    static void SetUpTestSuite() {
        if (!SwaySession::available())
            return;
        try {
            session_ = std::make_unique<SwaySession>();
        } catch (const std::exception& error) {
            start_failure_ = error.what();
        }
    }
    static void TearDownTestSuite() { session_.reset(); }
    void SetUp() override {
        if (!SwaySession::available())
            GTEST_SKIP() << SwaySession::MISSING;
        ASSERT_TRUE(session_) << start_failure_;
    }
    static inline std::unique_ptr<SwaySession> session_;
    static inline std::string start_failure_;
};

} // namespace ostrelle::testing
