#pragma once

#include <filesystem>

namespace ostrelle {

// The folder that holds the running executable; its data (locales, desktop-copy.json) sits beside it.
std::filesystem::path program_directory();

} // namespace ostrelle
