#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ostrelle {

// The desktop-copy text for a key in the language chosen at this call. Re-reads the file every time; no fallback.
std::string desktop(std::string_view key);
std::string desktop(std::string_view key, const std::filesystem::path& file);

} // namespace ostrelle
