#pragma once

#include "app/command_line.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ostrelle {

// What the start at login runs: `program` (the windowed one for its console companion, the .com beside the .exe on
// Windows) with its window minimised, and the state directory (absolute), port and host this receiver was given where
// they are not the defaults, so that the phones paired with it find it again.
std::vector<std::string> login_command(const Options& options, const std::filesystem::path& program);

} // namespace ostrelle
