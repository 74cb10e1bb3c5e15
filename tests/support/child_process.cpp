#include "support/child_process.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace ostrelle::testing {
namespace {

// A Windows program's console output ends its lines with CR LF; the tests read them as the line feeds they are.
std::string with_line_feeds(std::string text) {
#ifdef _WIN32
    std::erase(text, '\r');
#endif
    return text;
}

} // namespace

Finished run_to_end(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                    std::chrono::milliseconds timeout) {
    ChildProcess child(arguments, environment);
    const auto status = child.wait(timeout);
    if (!status)
        throw std::runtime_error("program did not end in time: " + arguments.front());
    return {*status, with_line_feeds(child.remaining_output()), with_line_feeds(child.standard_error())};
}

#ifndef _WIN32
bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}
#endif

} // namespace ostrelle::testing
