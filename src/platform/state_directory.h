#pragma once

#include <filesystem>

namespace ostrelle {

// Where the identity files and the ledger live when no --state-dir is given.
std::filesystem::path default_state_directory();

} // namespace ostrelle
