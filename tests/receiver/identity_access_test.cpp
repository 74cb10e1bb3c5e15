// The identity's files on Windows, where an access list, not a mode, keeps them from other users.
#include "receiver/identity.h"

#include "support/owner_only_access.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostrelle {
namespace {

TEST(IdentityAccess, TheIdentitysFilesAndTheStateDirectoryGrantTheCurrentUserAlone) {
    const testing::TempDir directory;
    const auto state = directory / "state";
    const Identity identity = ensure_identity(state);
    std::vector<std::filesystem::path> paths = {identity.key, identity.certificate, state / "pair-token"};
    // Wine 8 turns an access list set on an existing folder into the Unix mode 0777 (everyone may write there),
    // so the folder is judged on Windows only; its files, created with their list, are judged under wine too.
    if (!testing::under_wine())
        paths.push_back(state);
    for (const auto& path : paths) {
        SCOPED_TRACE(path.string());
        ASSERT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(testing::owner_only_fault(path), "");
    }
}

} // namespace
} // namespace ostrelle
