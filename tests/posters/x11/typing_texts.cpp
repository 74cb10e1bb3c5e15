#include "posters/x11/typing_texts.h"

#include "text/utf8.h"

#include <utility>

namespace ostrelle::testing {

std::string long_mixed_text() {
    std::vector<char32_t> alphabet;
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x21, 0x7e}, {0xc0, 0xff}, {0x3b1, 0x3c9}, {0x430, 0x44f}, {0x4e00, 0x4e63}};
    for (const auto& [first, last] : ranges)
        for (char32_t c = first; c <= last; ++c)
            alphabet.push_back(c);
    std::string text;
    for (std::size_t i = 0; i < 2048; ++i)
        append_utf8(text, alphabet[(i * 7) % alphabet.size()]);
    return text;
}

std::string long_cjk_text() {
    std::string text;
    for (char32_t c = 0x4e00; c < 0x4e00 + 2048; ++c)
        append_utf8(text, c);
    return text;
}

std::vector<std::string> consecutive_scans() {
    // Each scan: a few layout characters and six characters from a block of its own.
    const char32_t blocks[] = {0xc0, 0x391, 0x410, 0x5d0, 0x4e10, 0x3041, 0x30a1, 0xac00, 0x100, 0x2190, 0x2200, 0xe01};
    std::vector<std::string> scans;
    for (std::size_t i = 0; i < std::size(blocks); ++i) {
        std::string scan = "n" + std::to_string(i) + ":";
        for (char32_t c = blocks[i]; c < blocks[i] + 6; ++c)
            append_utf8(scan, c);
        scans.push_back(scan);
    }
    return scans;
}

} // namespace ostrelle::testing
