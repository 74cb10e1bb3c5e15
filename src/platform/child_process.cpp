#include "platform/child_process.h"

namespace ostrelle {

std::optional<std::string> ChildProcess::take_line() {
    const auto newline = out_buffer_.find('\n');
    if (newline == std::string::npos)
        return std::nullopt;
    std::string line = out_buffer_.substr(0, newline);
    out_buffer_.erase(0, newline + 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace ostrelle
