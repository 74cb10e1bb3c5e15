#pragma once

#include "errors.h"

#include <functional>
#include <string>
#include <string_view>

namespace ostrelle::testing {

// "" when the action returns, otherwise the failure's kind and message, as in "ValueError: the line is too long".
inline std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return std::string(error.kind()) + ": " + error.what();
    }
    return "";
}

// What failure_of gives for a failure of `kind` with `message`.
inline std::string failure(std::string_view kind, std::string_view message) {
    return std::string(kind) + ": " + std::string(message);
}

} // namespace ostrelle::testing
