// The real program's window mode at start: the error box and the refusal to start without a display.
#include "localization/languages.h"
#include "support/child_process.h"
#include "support/identity_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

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

} // namespace
} // namespace ostrelle::testing
