#pragma once

// Text helpers of the Windows implementations; only they include this.
#include <string>
#include <string_view>
#include <vector>

namespace ostrelle {

std::wstring utf16_from_utf8(const std::string& utf8);
std::string utf8_from_utf16(std::wstring_view utf16);

// A command line whose arguments the C runtime's parser reads back exactly as given.
std::wstring windows_command_line(const std::vector<std::string>& arguments);

} // namespace ostrelle
