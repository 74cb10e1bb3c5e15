#include "platform/local_channel.h"

#include <algorithm>

namespace ostrelle {

std::optional<std::string>
read_local_line(const std::function<std::size_t(char* buffer, std::size_t size)>& read_some) {
    std::string line;
    for (;;) {
        char buffer[LOCAL_LINE_MAX];
        const std::size_t got = read_some(buffer, sizeof buffer);
        if (got == 0)
            return std::nullopt;
        line.append(buffer, got);
        const auto end = line.find('\n');
        if (std::min(end, line.size()) > LOCAL_LINE_MAX)
            return std::nullopt;
        if (end != std::string::npos)
            return line.substr(0, end);
    }
}

} // namespace ostrelle
