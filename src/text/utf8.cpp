#include "text/utf8.h"

namespace ostrelle {
namespace {

// Length of the sequence a lead byte starts, or 0 for a byte that cannot start one.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes one sequence at bytes[i]; returns its length, or 0 when it is not well formed.
std::size_t decode_one(std::string_view bytes, std::size_t i, bool allow_surrogates, char32_t& code_point) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = sequence_length(lead);
    if (length == 0 || i + length > bytes.size())
        return 0;
    if (length == 1) {
        code_point = lead;
        return 1;
    }
    char32_t value = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(bytes[i + k]);
        if (!is_continuation(byte))
            return 0;
        value = (value << 6) | (byte & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF)
        return 0;
    if (!allow_surrogates && value >= 0xD800 && value <= 0xDFFF)
        return 0;
    code_point = value;
    return length;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t code_point = 0;
        const std::size_t length = decode_one(bytes, i, false, code_point);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::u32string decode_code_points(std::string_view text) {
    std::u32string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t code_point = 0xFFFD;
        const std::size_t length = decode_one(text, i, true, code_point);
        result.push_back(length == 0 ? 0xFFFD : code_point);
        i += length == 0 ? 1 : length;
    }
    return result;
}

std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text)
        count += !is_continuation(static_cast<unsigned char>(byte));
    return count;
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

std::u16string to_utf16(std::u32string_view code_points) {
    std::u16string units;
    units.reserve(code_points.size());
    for (const char32_t code_point : code_points) {
        if (code_point > 0xFFFF) {
            const char32_t offset = code_point - 0x10000;
            units += static_cast<char16_t>(0xD800 + (offset >> 10));
            units += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        } else {
            units += static_cast<char16_t>(code_point);
        }
    }
    return units;
}

} // namespace ostrelle
