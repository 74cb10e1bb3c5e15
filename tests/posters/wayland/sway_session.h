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

// A real wlroots compositor for tests: sway on its headless back end, with a German keyboard layout, running foot (a
// Wayland terminal by others) whose shell copies every byte it receives into a file, or no client at all. Sway refuses
// to run as root, so it runs as the unprivileged user nobody with a runtime folder of its own; this process, as root,
// still reaches the socket. Skips the test (GTEST_SKIP in the caller) when sway or foot is missing: see available().
class SwaySession {
public:
    explicit SwaySession(bool terminal = true);
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    static bool available();

    // The compositor's socket, an absolute path that wl_display_connect and WAYLAND_DISPLAY take.
    std::string socket() const { return socket_.string(); }
    // What a client started here (as root) needs in its environment: the compositor's socket, a runtime folder and a
    // home of its own, the locale.
    std::map<std::string, std::string> environment() const;
    // The title of the focused window, or nothing.
    std::string focused_title() const;
    // What sway and the clients it started wrote, for a failure's message.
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
    std::filesystem::path log_; // what sway and foot write
    std::unique_ptr<ChildProcess> sway_;
};

// A test fixture base with one sway for the whole suite, started before its first test; every test is skipped where
// sway cannot run.
template <typename Base> class WithSwaySession : public Base {
protected:
    static void SetUpTestSuite() {
        if (SwaySession::available())
            session_ = std::make_unique<SwaySession>();
    }
    static void TearDownTestSuite() { session_.reset(); }
    void SetUp() override {
        if (!session_)
            GTEST_SKIP() << "needs root, sway, swaymsg, foot and setpriv";
    }
    static inline std::unique_ptr<SwaySession> session_;
};

} // namespace ostrelle::testing
