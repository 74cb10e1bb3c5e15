#pragma once

#include "errors.h"

#include <functional>
#include <string>

namespace ostrelle::testing {

// "" when the action returns, otherwise the failure's kind and message, as in "OSError: T1042".
inline std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return std::string(error.kind()) + ": " + error.what();
    }
    return "";
}

} // namespace ostrelle::testing
