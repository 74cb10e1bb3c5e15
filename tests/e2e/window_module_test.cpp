// The window as a module of its own: the program links no toolkit, and without the module beside it the window mode
// and the toolkit check say so, while headless mode serves as ever.
#include "app/window_module.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace ostrelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(WindowModule, TheProgramLinksNoToolkitLibrary) {
    const testing::Finished linked = testing::run_to_end({"ldd", OSTRELLE_RECEIVER_BINARY});
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_NE(linked.out.find("libssl"), std::string::npos) << linked.out; // ldd did list the libraries
    EXPECT_EQ(linked.out.find("libQt"), std::string::npos) << linked.out;
}

// The program and its data, copied without the window module.
class CopyWithoutWindow : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(OSTRELLE_RECEIVER_BINARY, program());
        fs::copy_file(fs::path(OSTRELLE_BUILD_DIR) / "desktop-copy.json", folder / "desktop-copy.json");
        fs::create_directory_symlink(fs::path(OSTRELLE_BUILD_DIR) / "locales", folder / "locales");
    }
    std::string program() const { return (folder / "ostrelle-receiver").string(); }

    testing::TempDir folder;
    testing::TempDir state;
};

TEST_F(CopyWithoutWindow, WindowModeSaysTheWindowPartIsMissingAndSuggestsNoUi) {
    const auto finished = testing::run_to_end({program(), "--state-dir", state.path().string(), "--port", "0"},
                                              {{"QT_QPA_PLATFORM", "offscreen"}, {"LANGUAGE", "en"}});
    EXPECT_EQ(finished.status, 1);
    EXPECT_EQ(finished.out, "");
    EXPECT_NE(finished.err.find("the window part is not installed"), std::string::npos) << finished.err;
    EXPECT_NE(finished.err.find("--no-ui"), std::string::npos) << finished.err;
    EXPECT_FALSE(fs::exists(state / "receiver.crt")) << "nothing is built without a window to show it";
}

TEST_F(CopyWithoutWindow, TheToolkitCheckFailsWithoutAReport) {
    const fs::path report = state / "report.json";
    const auto finished =
        testing::run_to_end({program(), "--diagnostics", report.string()}, {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_NE(finished.status, 0);
    EXPECT_NE(finished.err.find("the window part is not installed"), std::string::npos) << finished.err;
    EXPECT_FALSE(fs::exists(report));
}

TEST_F(CopyWithoutWindow, HeadlessModeServesAsEver) {
    testing::ChildProcess receiver(
        {program(), "--no-ui", "--port", "0", "--host", "10.0.0.7", "--state-dir", state.path().string()});
    const auto uri = receiver.read_line(60s);
    ASSERT_TRUE(uri) << receiver.standard_error();
    EXPECT_TRUE(uri->starts_with("ostrelle://pair?v=1&host=10.0.0.7&port=")) << *uri;
    receiver.send(ChildSignal::interrupt);
    EXPECT_EQ(receiver.wait(10s), 0);
}

// A module that is there but broken is named, not taken for a missing one.
TEST_F(CopyWithoutWindow, ABrokenModuleIsReportedWithTheLoadersReason) {
    testing::write_file(folder / window_module_file(), "not a library");
    const auto finished = testing::run_to_end({program(), "--state-dir", state.path().string(), "--port", "0"},
                                              {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(finished.status, 1);
    EXPECT_NE(finished.err.find("OSError: Cannot load"), std::string::npos) << finished.err;
    EXPECT_NE(finished.err.find(window_module_file()), std::string::npos) << finished.err;
}

} // namespace
} // namespace ostrelle
