#pragma once

#include <filesystem>

namespace ostrelle {

// The user's home: $HOME when set, else the password database's entry, else the current directory (POSIX only).
std::filesystem::path home_directory();

} // namespace ostrelle
