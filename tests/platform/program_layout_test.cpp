#include "platform/program_directory.h"

#include <gtest/gtest.h>

#include <optional>

namespace ostrelle {
namespace {

TEST(ProgramLayout, DataAndModulesSitBesideTheProgramExceptInAnAppBundle) {
    const struct {
        const char* name;
        std::filesystem::path program;
        std::filesystem::path data;
        std::filesystem::path modules;
    } cases[] = {
        {"installed on Linux", "/usr/lib/ostrelle-receiver", "/usr/lib/ostrelle-receiver",
         "/usr/lib/ostrelle-receiver"},
        {"a build folder", "/home/u/build", "/home/u/build", "/home/u/build"},
        {"an app bundle", "/Applications/Ostrelle Receiver.app/Contents/MacOS",
         "/Applications/Ostrelle Receiver.app/Contents/Resources",
         "/Applications/Ostrelle Receiver.app/Contents/PlugIns"},
        {"an app bundle, with a trailing separator", "/Applications/R.app/Contents/MacOS/",
         "/Applications/R.app/Contents/Resources", "/Applications/R.app/Contents/PlugIns"},
        {"an app bundle named relative to the working folder", "build/R.app/Contents/MacOS",
         "build/R.app/Contents/Resources", "build/R.app/Contents/PlugIns"},
        {"a MacOS folder outside Contents", "/opt/R.app/MacOS", "/opt/R.app/MacOS", "/opt/R.app/MacOS"},
        {"Contents/MacOS in a folder that is no bundle", "/opt/R/Contents/MacOS", "/opt/R/Contents/MacOS",
         "/opt/R/Contents/MacOS"},
        {"a folder below a bundle's program folder", "/A/R.app/Contents/MacOS/bin", "/A/R.app/Contents/MacOS/bin",
         "/A/R.app/Contents/MacOS/bin"},
    };
    for (const auto& c : cases) {
        const ProgramLayout layout = program_layout(c.program);
        EXPECT_EQ(layout.data, c.data) << c.name;
        EXPECT_EQ(layout.modules, c.modules) << c.name;
    }
}

TEST(ProgramLayout, TheBundleIsTheAppFolderAroundContents) {
    EXPECT_EQ(enclosing_bundle("/Applications/Ostrelle Receiver.app/Contents/MacOS"),
              std::filesystem::path("/Applications/Ostrelle Receiver.app"));
    EXPECT_EQ(enclosing_bundle("/usr/lib/ostrelle-receiver"), std::nullopt);
    EXPECT_EQ(enclosing_bundle("/Contents/MacOS"), std::nullopt);
}

} // namespace
} // namespace ostrelle
