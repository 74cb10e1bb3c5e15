#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/stream.h"

namespace ostrelle {

inline constexpr int PORT = 48241;
// How a pairing URI begins; a scanned text that begins so is never typed.
inline constexpr std::string_view PAIRING_PREFIX = "ostrelle://pair?";
inline constexpr std::size_t MAX_LINE = 16384; // bytes, the final line feed included, in either direction
inline constexpr std::size_t MAX_TEXT = 2048;  // code points of an event text

using Message = nlohmann::ordered_json;

// Reads one message: a JSON object with "v" equal to 1 on one line. Throws EndOfStream "Connection closed" when
// the stream ended before the line, ValueError for an oversized or unterminated line, invalid UTF-8, invalid JSON
// or "Unsupported message", NestingTooDeep for JSON nested too deeply, and whatever the stream throws.
Message read_message(LineReader& reader);

// Writes {"v":1, fields...} as one compact line and flushes it. Throws ValueError "Oversized reply", writing
// nothing, when the line would exceed MAX_LINE.
void send_message(ByteStream& writer, const std::vector<std::pair<std::string, Message>>& fields);

} // namespace ostrelle
