#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "errors.h"

namespace ostrelle {

// Deepest nesting of arrays and objects that parse_json accepts; the outermost container is level 1.
inline constexpr std::size_t MAX_DEPTH = 64;

// Input nested deeper than MAX_DEPTH. A kind of its own, not a ValueError, so that a session can end quietly on it.
class NestingTooDeep : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "NestingTooDeep"; }
};

// Parses one JSON text (strict RFC 8259, white space around the value allowed). Our own reader rather than
// nlohmann's because the wire accepts a \u escape that names a lone surrogate (kept as its 3-byte WTF-8 form),
// which nlohmann refuses, and because nesting must be bounded. Integers that fit int64 or uint64 stay integers,
// other numbers become doubles; of duplicate member names the last counts. Throws ValueError on invalid UTF-8 or
// a syntax error, NestingTooDeep beyond MAX_DEPTH. Linear time; recursion never deeper than MAX_DEPTH.
nlohmann::ordered_json parse_json(std::string_view text);

} // namespace ostrelle
