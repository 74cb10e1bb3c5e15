// The window and the posters as modules of their own: the program links no toolkit and no typing library; without
// the window module beside it the window mode and the toolkit check say so, while headless mode serves as ever and
// loads no typing library.
#include "app/poster_module.h"
#include "app/window_module.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <string_view>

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

// What the Linux posters need, loaded only with the posters' module, when the program first types.
constexpr std::array TYPING_LIBRARIES{
    "libX11", "libXtst", "libXRes", "libwayland-client", "libxkbcommon", "libsystemd", "ostrelle-receiver-posters"};

TEST(PosterModule, TheProgramLinksNoTypingLibrary) {
    const testing::Finished linked = testing::run_to_end({"ldd", OSTRELLE_RECEIVER_BINARY});
    ASSERT_EQ(linked.status, 0) << linked.err;
    ASSERT_NE(linked.out.find("libssl"), std::string::npos) << linked.out;
    for (const std::string_view library : TYPING_LIBRARIES)
        EXPECT_EQ(linked.out.find(library), std::string::npos) << library << " in\n" << linked.out;
}

// The posters' module lies beside the program here, yet a receiver that never types does not load it.
TEST(PosterModule, AHeadlessReceiverLoadsNoTypingLibrary) {
    ASSERT_TRUE(fs::exists(fs::path(OSTRELLE_RECEIVER_BINARY).parent_path() / poster_module_file()));
    testing::TempDir state;
    testing::ChildProcess receiver({OSTRELLE_RECEIVER_BINARY, "--no-ui", "--port", "0", "--host", "10.0.0.7",
                                    "--state-dir", state.path().string()});
    ASSERT_TRUE(receiver.read_line(60s)) << receiver.standard_error();
    const std::string mapped = testing::read_file(fs::path("/proc") / std::to_string(receiver.pid()) / "maps");
    ASSERT_NE(mapped.find("libssl"), std::string::npos) << mapped;
    for (const std::string_view library : TYPING_LIBRARIES)
        EXPECT_EQ(mapped.find(library), std::string::npos) << library << " is loaded by a receiver that never types";
    receiver.send(ChildSignal::interrupt);
    EXPECT_EQ(receiver.wait(10s), 0);
}

// The program and its data, copied without the window module (and without the posters' module).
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
