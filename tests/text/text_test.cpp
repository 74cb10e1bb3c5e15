#include "text/text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string_view>

namespace ostrelle {
namespace {

TEST(Trim, TakesOnlyTheGivenCharactersAtEitherEnd) {
    struct Case {
        std::string_view text;
        std::string_view white;
        std::string_view trimmed;
    };
    const Case cases[] = {
        {"", WHITE_SPACE, ""},
        {" \t\n\v\f\r", WHITE_SPACE, ""},
        {" a b ", WHITE_SPACE, "a b"},
        {"\r\nline\r\n", WHITE_SPACE, "line"},
        {"--a-b--", "-", "a-b"},
        {" \xc2\xa0 ", WHITE_SPACE, "\xc2\xa0"}, // a no-break space is not white space in the C locale
    };
    for (const Case& c : cases)
        EXPECT_EQ(trim(c.text, c.white), c.trimmed) << '"' << c.text << '"';
}

TEST(IsAscii, RefusesEveryByteWithTheHighBitSet) {
    EXPECT_TRUE(is_ascii(""));
    EXPECT_TRUE(is_ascii(std::string_view("\0\x7f", 2)));
    EXPECT_FALSE(is_ascii("abc\x80"));
    EXPECT_FALSE(is_ascii("\xff"));
}

TEST(HexValue, ReadsDigitsOfEitherCaseAndNothingElse) {
    const std::string_view digits = "0123456789abcdef";
    for (int value = 0; value < 16; ++value) {
        EXPECT_EQ(hex_value(digits[value]), value) << digits[value];
        EXPECT_EQ(hex_value(static_cast<char>(std::toupper(digits[value]))), value) << digits[value];
    }
    for (const char c : std::string_view("gG/:@`\x80 "))
        EXPECT_EQ(hex_value(c), -1) << c;
}

} // namespace
} // namespace ostrelle
