#pragma once

#include <filesystem>

namespace ostrelle::testing {

// Copies a state directory whose identity was made once for the whole test program (key generation is slow).
void copy_prepared_identity(const std::filesystem::path& state_dir);

} // namespace ostrelle::testing
