#pragma once

#include <string>
#include <vector>

namespace ostrelle::testing {

// 2048 code points in an order that is easy to get wrong: ASCII of both cases, Latin-1, Greek, Cyrillic and CJK,
// far more distinct characters than a keyboard has spare key codes.
std::string long_mixed_text();
// 2048 CJK ideographs, each one different.
std::string long_cjk_text();
// Twelve short scans in a row, each with characters none of the others has.
std::vector<std::string> consecutive_scans();

} // namespace ostrelle::testing
