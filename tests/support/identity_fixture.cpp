#include "support/identity_fixture.h"

namespace ostrelle::testing {

void copy_prepared_identity(const std::filesystem::path& state_dir) {
    const std::filesystem::path prepared = OSTRELLE_TEST_IDENTITY_DIR;
    std::filesystem::create_directories(state_dir);
    for (const char* name : {"receiver.crt", "receiver.key", "pair-token"})
        std::filesystem::copy_file(prepared / name, state_dir / name,
                                   std::filesystem::copy_options::overwrite_existing);
}

std::filesystem::path other_prepared_identity() {
    return OSTRELLE_OTHER_TEST_IDENTITY_DIR;
}

} // namespace ostrelle::testing
