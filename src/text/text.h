#pragma once

#include <string_view>

namespace ostrelle {

// The white space of the C locale, as std::isspace knows it.
inline constexpr std::string_view WHITE_SPACE = " \t\n\v\f\r";

// The text without the given characters at either end.
std::string_view trim(std::string_view text, std::string_view white = WHITE_SPACE);

// True when every byte is 7-bit ASCII.
bool is_ascii(std::string_view text);

// The value of one hexadecimal digit of either case, or -1 for any other character.
int hex_value(char c);

} // namespace ostrelle
