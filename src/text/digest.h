#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ostrelle {

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const unsigned char> bytes);
std::string sha256_hex(std::string_view bytes);

} // namespace ostrelle
