#pragma once

#include <filesystem>

namespace ostrelle {

// The running executable, through any link it was started by (from bin/, to where it is installed).
std::filesystem::path program_path();

// The folder that holds the running executable; its data (locales, desktop-copy.json) sits beside it.
inline std::filesystem::path program_directory() {
    return program_path().parent_path();
}

} // namespace ostrelle
