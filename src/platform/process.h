#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrelle {

struct ProcessResult {
    int exit_status;
    std::string output; // standard output only
};

// Runs a program by argument vector, never through a shell. Empty when it cannot be started.
std::optional<ProcessResult> run_process(const std::vector<std::string>& arguments);

} // namespace ostrelle
