// The real program's window mode at start (the error box, the refusal to start without a display) and at its end.
#include "localization/languages.h"
#include "platform/socket.h"
#include "support/child_process.h"
#include "support/identity_fixture.h"
#include "support/scanner_peer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

namespace ostrelle::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string BOX_CLOSED = "dialog closed by OSTRELLE_AUTOCLOSE_DIALOGS_MS: Ostrelle: ";

std::string desktop_copy_with(const std::string& startup_error) {
    nlohmann::json copy;
    for (const std::string_view code : SUPPORTED)
        copy[std::string(code)] = {
            {"startup_error", startup_error}, {"help_label", "Help"}, {"help", "Help text"}, {"access", "Access"}};
    return copy.dump();
}

// The program copied into a folder of its own, beside the built catalogs and a desktop copy chosen by the test.
class InstalledCopy {
public:
    explicit InstalledCopy(const std::string& desktop_copy) {
        fs::copy_file(OSTRELLE_RECEIVER_BINARY, program());
        fs::create_directory_symlink(fs::path(OSTRELLE_BUILD_DIR) / "locales", folder / "locales");
        write_file(folder / "desktop-copy.json", desktop_copy);
    }
    std::string program() const { return (folder / "ostrelle-receiver").string(); }

    TempDir folder;
};

TEST(WindowStartup, AStartFailureShowsTheBoxWhenItsTextCanBeReadAndExitsWithOne) {
    const struct {
        const char* name;
        std::string desktop_copy;
        bool box;
    } cases[] = {
        {"desktop copy in place", desktop_copy_with("The receiver could not start."), true},
        {"desktop copy without the text", "{}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledCopy installed(c.desktop_copy);
        TempDir state;
        copy_prepared_identity(state.path());
        fs::remove(state / "receiver.key"); // a certificate without its key

        const Finished run = run_to_end({installed.program(), "--state-dir", state.path().string(), "--port", "0"},
                                        {{"QT_QPA_PLATFORM", "offscreen"}, {"OSTRELLE_AUTOCLOSE_DIALOGS_MS", "200"}});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err.find(BOX_CLOSED + "The receiver could not start.") != std::string::npos, c.box) << run.err;
        EXPECT_EQ(run.err.find(BOX_CLOSED) != std::string::npos, c.box) << run.err;
    }
}

TEST(WindowStartup, WithoutADisplayEndsWithOneLineSuggestingNoUi) {
    const std::map<std::string, std::string> environments[] = {
        {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
        {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
        {{"QT_QPA_PLATFORM", "no-such-platform"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
    };
    for (const auto& environment : environments) {
        SCOPED_TRACE(environment.at("QT_QPA_PLATFORM"));
        TempDir state;
        const Finished run =
            run_to_end({OSTRELLE_RECEIVER_BINARY, "--state-dir", state.path().string(), "--port", "0"}, environment);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("No display available"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("--no-ui"), std::string::npos) << run.err;
        // Nothing was built: the state directory is still empty.
        EXPECT_TRUE(fs::is_empty(state.path()));
    }
}

// A port no one listens on now; the receiver takes it a moment later.
int free_port() {
    const Socket probe = listen_tcp(0, 1);
    return bound_port(probe);
}

// The phone's first connection to a receiver that is still starting: tried again until it is served.
std::unique_ptr<ScannerPeer> connect_when_listening(int port, ChildProcess& program) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline && !program.wait(100ms)) {
        try {
            return std::make_unique<ScannerPeer>(port);
        } catch (const OsError&) {
        }
    }
    return nullptr;
}

TEST(WindowMode, AnInterruptClosesTheWindowAsTheUserWouldAndExitsWithZero) {
    for (const int stop_signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(stop_signal == SIGINT ? "SIGINT" : "SIGTERM");
        TempDir state;
        copy_prepared_identity(state.path());
        const int port = free_port();
        ChildProcess program({OSTRELLE_RECEIVER_BINARY, "--state-dir", state.path().string(), "--port",
                              std::to_string(port)},
                             {{"QT_QPA_PLATFORM", "offscreen"}});
        const auto phone = connect_when_listening(port, program);
        ASSERT_TRUE(phone) << program.standard_error();
        std::ifstream token_file(state / "pair-token");
        std::string token;
        std::getline(token_file, token);
        ASSERT_EQ(phone->greet(token).value("status", ""), "ok");

        program.signal(stop_signal);
        EXPECT_EQ(program.wait(20s), 0);
        // The receiver was closed, its session with it, and nothing was said about it.
        EXPECT_TRUE(phone->closed_silently());
        EXPECT_EQ(program.standard_error(), "");
    }
}

} // namespace
} // namespace ostrelle::testing
