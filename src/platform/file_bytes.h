#pragma once

#include <filesystem>
#include <string>

namespace ostrelle {

// The whole content of a file. OsError, with the system's reason, when it cannot be opened or read.
std::string read_file_bytes(const std::filesystem::path& file);

// A path as UTF-8 text for messages; path::string() can fail on Windows for names outside the code page.
std::string path_text(const std::filesystem::path& path);

} // namespace ostrelle
