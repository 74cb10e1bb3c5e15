#pragma once

// Text helpers of the Windows implementations; only they include this.
#include <string>
#include <vector>

namespace ostrelle {

std::wstring utf16_from_utf8(const std::string& utf8);

// A command line whose arguments the C runtime's parser reads back exactly as given.
std::wstring windows_command_line(const std::vector<std::string>& arguments);

} // namespace ostrelle
