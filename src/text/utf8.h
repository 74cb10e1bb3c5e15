#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrelle {

// Strict UTF-8: shortest forms only, no surrogate code points, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Code points of text that is UTF-8 or WTF-8 (UTF-8 that may also hold lone surrogates, as the wire reader keeps
// them). The text must already be one of the two; anything else gives unspecified results but never reads past it.
std::u32string decode_code_points(std::string_view text);
std::size_t count_code_points(std::string_view text);

// Appends the UTF-8 (or, for a surrogate, WTF-8) form of one code point.
void append_utf8(std::string& out, char32_t code_point);

// UTF-16 code units of a sequence of code points; a code point above U+FFFF becomes a surrogate pair.
std::u16string to_utf16(std::u32string_view code_points);

} // namespace ostrelle
