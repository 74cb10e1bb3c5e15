#pragma once

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

namespace ostrelle::tools {

// A count given on a tool's command line: a whole decimal number of at least 1 and nothing else, so that "5x" or
// "-3" is refused instead of read as 5 or thrown as std::invalid_argument.
inline std::optional<int> count_argument(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1)
        return std::nullopt;
    return value;
}

inline bool is_help(std::string_view argument) {
    return argument == "--help" || argument == "-h";
}

// What a tool does with a bad argument: says what was wrong and how it is used, on standard error, and returns the
// usage error status.
inline int refuse_argument(const char* program, std::string_view problem, const char* usage) {
    std::fprintf(stderr, "%s: %.*s\n%s", program, static_cast<int>(problem.size()), problem.data(), usage);
    return 2;
}

} // namespace ostrelle::tools
