#include "support/child_process.h"

#include <stdexcept>

namespace ostrelle::testing {

Finished run_to_end(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                    std::chrono::milliseconds timeout) {
    ChildProcess child(arguments, environment);
    const auto status = child.wait(timeout);
    if (!status)
        throw std::runtime_error("program did not end in time: " + arguments.front());
    return {*status, child.remaining_output(), child.standard_error()};
}

} // namespace ostrelle::testing
