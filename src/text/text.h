#pragma once

#include <string_view>

namespace ostrelle {

// The white space of the C locale, as std::isspace knows it.
inline constexpr std::string_view WHITE_SPACE = " \t\n\v\f\r";

// The text without the given characters at either end.
std::string_view trim(std::string_view text, std::string_view white = WHITE_SPACE);

// True when every byte is 7-bit ASCII.
bool is_ascii(std::string_view text);

// C0 and C1 controls and DELETE (U+0000..U+001F, U+007F..U+009F): never part of a scanned text.
constexpr bool is_control(char32_t character) {
    return character < 0x20 || (character >= 0x7F && character <= 0x9F);
}

// The value of one hexadecimal digit of either case, or -1 for any other character.
int hex_value(char c);

} // namespace ostrelle
