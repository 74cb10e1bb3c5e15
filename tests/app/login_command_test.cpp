#include "app/login_command.h"

#include "platform/state_directory.h"
#include "protocol/wire.h"

#include <gtest/gtest.h>

namespace ostrelle {
namespace {

// What the login starts: this receiver again, minimised, reachable where its phones were paired with it.
TEST(LoginCommand, RunsTheProgramMinimisedWithTheOptionsThatAreNotTheDefaults) {
    const std::filesystem::path program = std::filesystem::path("/opt/ostrelle/ostrelle-receiver");
    const std::filesystem::path here = std::filesystem::current_path();
    const struct {
        const char* name;
        Options options;
        std::vector<std::string> expected;
    } cases[] = {
        {"all defaults", {default_state_directory(), false, false, false, PORT, ""}, {program.string(), "--minimized"}},
        {"a relative state directory is made absolute",
         {"state", false, false, false, PORT, ""},
         {program.string(), "--minimized", "--state-dir", (here / "state").string()}},
        {"port and host as given",
         {default_state_directory(), false, false, false, 5000, "10.0.0.7"},
         {program.string(), "--minimized", "--port", "5000", "--host", "10.0.0.7"}},
        {"a port the system chose stays one it chooses",
         {default_state_directory(), false, false, false, 0, ""},
         {program.string(), "--minimized", "--port", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(login_command(c.options, program), c.expected);
    }
}

// A window started from a terminal runs in the console companion; the login starts the windowed program, which opens
// no console.
TEST(LoginCommand, NamesTheWindowedProgramForItsConsoleCompanion) {
    const Options defaults{default_state_directory(), false, false, false, PORT, ""};
    const std::filesystem::path folder = std::filesystem::path("/opt") / "Ostrelle Receiver";
    const struct {
        const char* started;
        const char* expected;
    } cases[] = {
        {"ostrelle-receiver.com", "ostrelle-receiver.exe"},
        {"ostrelle-receiver.exe", "ostrelle-receiver.exe"},
        {"ostrelle-receiver", "ostrelle-receiver"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.started);
        EXPECT_EQ(login_command(defaults, folder / c.started).front(), (folder / c.expected).string());
    }
}

} // namespace
} // namespace ostrelle
