#include "text/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace ostrelle {
namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;                 // strict UTF-8
    std::u32string code_points; // as decoded, lone surrogates kept and anything else ill-formed U+FFFD
};

// The edges of strict UTF-8 and what the decoder makes of the bytes on either side of them.
const Utf8Case UTF8_CASES[] = {
    {"Empty", "", true, {}},
    {"Ascii", "a\tZ", true, {'a', '\t', 'Z'}},
    {"TwoBytes", "\xc3\xa9", true, {0xE9}},
    {"ThreeBytes", "\xe2\x82\xac", true, {0x20AC}},
    {"FourBytes", "\xf0\x9f\x98\x80", true, {0x1F600}},
    {"LastCodePoint", "\xf4\x8f\xbf\xbf", true, {0x10FFFF}},
    {"BeyondLastCodePoint", "\xf4\x90\x80\x80", false, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    {"OverlongSlash", "\xc0\xaf", false, {0xFFFD, 0xFFFD}},
    {"OverlongThreeBytes", "\xe0\x80\xaf", false, {0xFFFD, 0xFFFD, 0xFFFD}},
    {"LoneSurrogateKeptOnlyByDecoder", "\xed\xa0\x80", false, {0xD800}},
    {"TruncatedSequence", "a\xe2\x82", false, {'a', 0xFFFD, 0xFFFD}},
    {"StrayContinuation", "\x80z", false, {0xFFFD, 'z'}},
};

void PrintTo(const Utf8Case& c, std::ostream* out) {
    *out << c.name;
}

class Utf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, ValidatesDecodesAndEncodesBack) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(decode_code_points(c.bytes), c.code_points);
    // Encoding is decoding's inverse wherever the bytes are well formed, lone surrogates (WTF-8) included.
    if (std::ranges::find(c.code_points, U'\uFFFD') != c.code_points.end())
        return;
    std::string encoded;
    for (const char32_t code_point : c.code_points)
        append_utf8(encoded, code_point);
    EXPECT_EQ(encoded, c.bytes);
    EXPECT_EQ(count_code_points(c.bytes), c.code_points.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8, testing::ValuesIn(UTF8_CASES),
                         [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

TEST(ToUtf16, PairsOnlyWhatLiesBeyondTheBasicPlane) {
    EXPECT_EQ(to_utf16(U"a\u00E9\uFFFF\U00010000\U0001F600\U0010FFFF"),
              (std::u16string{u'a', 0xE9, 0xFFFF, 0xD800, 0xDC00, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF}));
}

} // namespace
} // namespace ostrelle
