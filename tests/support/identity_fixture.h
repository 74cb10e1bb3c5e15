#pragma once

#include <filesystem>

namespace ostrelle::testing {

// Copies into `state_dir` the identity made once while the tests were built (key generation is slow).
void copy_prepared_identity(const std::filesystem::path& state_dir);

// The state directory of a second identity made at build time: its key belongs to another certificate.
std::filesystem::path other_prepared_identity();

} // namespace ostrelle::testing
