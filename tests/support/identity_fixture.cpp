#include "support/identity_fixture.h"

#include "receiver/identity.h"
#include "support/temp_dir.h"

namespace ostrelle::testing {

void copy_prepared_identity(const std::filesystem::path& state_dir) {
    static TempDir prepared;
    static const bool made = (ensure_identity(prepared.path()), true);
    (void)made;
    std::filesystem::create_directories(state_dir);
    for (const char* name : {"receiver.crt", "receiver.key", "pair-token"})
        std::filesystem::copy_file(prepared / name, state_dir / name,
                                   std::filesystem::copy_options::overwrite_existing);
}

} // namespace ostrelle::testing
