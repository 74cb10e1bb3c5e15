#include "support/child_process.h"

#include <stdexcept>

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

} // namespace ostrelle::testing
