#pragma once

#include "platform/child_process.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace ostrelle::testing {

using ostrelle::ChildProcess;
using ostrelle::ChildSignal;

// Runs a program to its end (at most `timeout`) and returns its status, standard output and standard error, their
// lines ended by line feeds alone.
struct Finished {
    int status;
    std::string out;
    std::string err;
};
Finished run_to_end(const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(60));

#ifndef _WIN32
// Whether an executable of that name lies in a folder of PATH; starts nothing, so it cannot hang on a busy machine.
bool on_path(const std::string& program);
#endif

} // namespace ostrelle::testing
