#include "platform/owner_only_files.h"

#include "support/failure_of.h"
#include "support/temp_dir.h"
#if defined(_WIN32)
#include "support/owner_only_access.h"
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ostrelle {
namespace {

namespace fs = std::filesystem;

// What keeps the file from being owner-only, read back from the system; empty when nothing does.
std::string owner_only_fault(const fs::path& file) {
#if defined(_WIN32)
    return testing::owner_only_fault(file);
#else
    const fs::perms mode = fs::status(file).permissions();
    return mode == (fs::perms::owner_read | fs::perms::owner_write) ? "" : "mode is not 0600";
#endif
}

TEST(ReplaceOwnerOnlyFile, TakesThePlaceOfAWiderFileAndLeavesNothingBeside) {
    const testing::TempDir directory;
    const fs::path file = directory / "token";
    testing::write_file(file, "old and readable by all\n");
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    testing::write_file(directory / "token.new", "left by an interrupted replacement");

    replace_owner_only_file(file, "new\n");

    EXPECT_EQ(testing::read_file(file), "new\n");
    EXPECT_EQ(owner_only_fault(file), "");
    EXPECT_FALSE(fs::exists(directory / "token.new"));
    replace_owner_only_file(file, "newer\n");
    EXPECT_EQ(testing::read_file(file), "newer\n");
}

TEST(ReplaceOwnerOnlyFile, MakesTheFileWhenThereIsNone) {
    const testing::TempDir directory;
    replace_owner_only_file(directory / "token", "first\n");
    EXPECT_EQ(testing::read_file(directory / "token"), "first\n");
    EXPECT_EQ(owner_only_fault(directory / "token"), "");
}

// A folder in the file's place cannot be replaced by a file: the failure says so and the folder stays as it was.
TEST(ReplaceOwnerOnlyFile, FailsWithoutTouchingWhatIsThere) {
    const testing::TempDir directory;
    const fs::path occupied = directory / "token";
    fs::create_directory(occupied);
    testing::write_file(occupied / "inside", "kept");

    EXPECT_THAT(testing::failure_of([&] { replace_owner_only_file(occupied, "new\n"); }),
                ::testing::StartsWith("OSError: Cannot replace '" + occupied.string() + "': "));
    EXPECT_EQ(testing::read_file(occupied / "inside"), "kept");
    EXPECT_FALSE(fs::exists(directory / "token.new"));

    EXPECT_THAT(testing::failure_of([&] { replace_owner_only_file(directory / "missing" / "token", "new\n"); }),
                ::testing::StartsWith("OSError: Cannot create "));
}

} // namespace
} // namespace ostrelle
