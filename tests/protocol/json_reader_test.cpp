#include "protocol/json_reader.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>
#include <string>

namespace ostrelle {
namespace {

using Json = nlohmann::ordered_json;

struct ValidCase {
    const char* name;
    std::string text;
    Json expected;
};

// Test output names the case instead of dumping its bytes.
void PrintTo(const ValidCase& c, std::ostream* out) {
    *out << c.name;
}

class ParseJsonValid : public ::testing::TestWithParam<ValidCase> {};

// Comparing type as well as value: nlohmann counts 1 and 1.0 as equal.
TEST_P(ParseJsonValid, GivesValueOfSameType) {
    const Json value = parse_json(GetParam().text);
    EXPECT_EQ(value, GetParam().expected);
    EXPECT_EQ(value.type(), GetParam().expected.type());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseJsonValid,
    ::
        testing::Values(ValidCase{"Literals", "[true,false,null]", Json::array({true, false, nullptr})},
                        ValidCase{"WhiteSpaceAround", " \t\r\n{ \"a\" : [ 1 , 2 ] }\r\n", Json{{"a", {1, 2}}}},
                        ValidCase{"EmptyContainers", "[{},[]]", Json::array({Json::object(), Json::array()})},
                        ValidCase{"MemberOrderKept", "{\"b\":1,\"a\":2}", Json{{"b", 1}, {"a", 2}}},
                        ValidCase{"DuplicateLastWinsInFirstPlace", "{\"a\":1,\"b\":2,\"a\":3}",
                                  Json{{"a", 3}, {"b", 2}}},
                        ValidCase{"SimpleEscapes", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", Json("\"\\/\b\f\n\r\t")},
                        ValidCase{"UnicodeEscape", "\"\\u00e9\\u20AC\"", Json("\xc3\xa9\xe2\x82\xac")},
                        ValidCase{"NulEscape", "\"a\\u0000b\"", Json(std::string("a\0b", 3))},
                        ValidCase{"SurrogatePair", "\"\\ud83d\\ude00\"", Json("\xf0\x9f\x98\x80")},
                        ValidCase{"LoneHigh", "\"\\ud800x\"", Json("\xed\xa0\x80x")},
                        ValidCase{"LoneLow", "\"\\udc00\"", Json("\xed\xb0\x80")},
                        ValidCase{"HighThenOtherEscape", "\"\\ud800\\u0041\"",
                                  Json("\xed\xa0\x80"
                                       "A")},
                        ValidCase{"HighThenPair", "\"\\ud800\\ud800\\udc00\"", Json("\xed\xa0\x80\xf0\x90\x80\x80")},
                        ValidCase{"LowThenHigh", "\"\\udc00\\ud800\"", Json("\xed\xb0\x80\xed\xa0\x80")},
                        ValidCase{"RawNonAscii", "\"\xc3\xa9\"", Json("\xc3\xa9")},
                        ValidCase{"DelIsNoControlForJson", "\"\x7f\"", Json("\x7f")},
                        ValidCase{"Zero", "0", Json(std::int64_t{0})},
                        ValidCase{"NegativeZeroInteger", "-0", Json(std::int64_t{0})},
                        ValidCase{"NegativeZeroFloat", "-0.0", Json(-0.0)},
                        ValidCase{"Int64Max", "9223372036854775807", Json(std::numeric_limits<std::int64_t>::max())},
                        ValidCase{"Int64Min", "-9223372036854775808", Json(std::numeric_limits<std::int64_t>::min())},
                        ValidCase{"BeyondInt64", "9223372036854775808", Json(std::uint64_t{9223372036854775808u})},
                        ValidCase{"Uint64Max", "18446744073709551615", Json(std::numeric_limits<std::uint64_t>::max())},
                        ValidCase{"BeyondUint64", "18446744073709551616", Json(18446744073709551616.0)},
                        ValidCase{"BelowInt64", "-9223372036854775809", Json(-9223372036854775809.0)},
                        ValidCase{"Fraction", "-12.5e-1", Json(-1.25)}, ValidCase{"ExponentOnly", "2E+2", Json(200.0)},
                        ValidCase{"Overflow", "-1e400", Json(-std::numeric_limits<double>::infinity())},
                        ValidCase{"Underflow", "1e-400", Json(0.0)},
                        ValidCase{"UnderflowWithLeadingZeros", "0." + std::string(500, '0') + "1e10", Json(0.0)},
                        ValidCase{"OverflowWithManyDigits", std::string(400, '9'),
                                  Json(std::numeric_limits<double>::infinity())},
                        ValidCase{"BracketsInString", "\"" + std::string(1000, '[') + "\"",
                                  Json(std::string(1000, '['))},
                        ValidCase{
                            "DepthOfBound", std::string(MAX_DEPTH - 1, '[') + "{}" + std::string(MAX_DEPTH - 1, ']'),
                            [] {
                                Json value = Json::object();
                                for (std::size_t i = 1; i < MAX_DEPTH; ++i)
                                    value = Json::array({value});
                                return value;
                            }()}),
    [](const auto& info) { return std::string(info.param.name); });

struct InvalidCase {
    const char* name;
    std::string text;
};

// Test output names the case instead of dumping its bytes.
void PrintTo(const InvalidCase& c, std::ostream* out) {
    *out << c.name;
}

class ParseJsonInvalid : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(ParseJsonInvalid, RaisesValueError) {
    EXPECT_THROW(parse_json(GetParam().text), ValueError);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseJsonInvalid,
    ::testing::Values(
        InvalidCase{"Empty", ""}, InvalidCase{"OnlyWhiteSpace", " \r\n"}, InvalidCase{"FormFeedIsNoWhiteSpace", "\f1"},
        InvalidCase{"LeadingZero", "01"}, InvalidCase{"NegativeLeadingZero", "-01"}, InvalidCase{"PlusSign", "+1"},
        InvalidCase{"BareMinus", "-"}, InvalidCase{"PointWithoutDigits", "1."}, InvalidCase{"LeadingPoint", ".5"},
        InvalidCase{"EmptyExponent", "1e"}, InvalidCase{"SignedEmptyExponent", "1e+"}, InvalidCase{"NaN", "NaN"},
        InvalidCase{"Infinity", "-Infinity"}, InvalidCase{"HexNumber", "0x10"}, InvalidCase{"TruncatedLiteral", "tru"},
        InvalidCase{"CapitalLiteral", "True"}, InvalidCase{"TrailingComma", "[1,]"},
        InvalidCase{"TrailingCommaInObject", "{\"a\":1,}"}, InvalidCase{"DoubleComma", "[1,,2]"},
        InvalidCase{"LeadingComma", "[,1]"}, InvalidCase{"MissingColon", "{\"a\" 1}"},
        InvalidCase{"UnquotedName", "{a:1}"}, InvalidCase{"NumberName", "{1:1}"}, InvalidCase{"SingleQuotes", "'a'"},
        InvalidCase{"Unterminated", "\"abc"}, InvalidCase{"UnclosedArray", "[1"}, InvalidCase{"UnclosedObject", "{"},
        InvalidCase{"Comment", "/*c*/1"}, InvalidCase{"LineComment", "1 // c"}, InvalidCase{"TwoValues", "1 2"},
        InvalidCase{"DataAfterValue", "[1]x"}, InvalidCase{"RawTabInString", "\"a\tb\""},
        InvalidCase{"RawLineFeedInString", "\"a\nb\""}, InvalidCase{"RawNulInString", std::string("\"a\0b\"", 5)},
        InvalidCase{"UnknownEscape", "\"\\x41\""}, InvalidCase{"ShortUnicodeEscape", "\"\\u12\""},
        InvalidCase{"BadUnicodeEscape", "\"\\u12G4\""}, InvalidCase{"HighThenBadEscape", "\"\\ud800\\u12\""},
        InvalidCase{"EscapeAtEnd", "\"\\"}, InvalidCase{"InvalidUtf8", "\"\xff\""},
        InvalidCase{"Utf8Bom", "\xef\xbb\xbf{}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseJsonDepth, NestingBeyondBoundIsItsOwnKind) {
    const std::string cases[] = {
        std::string(MAX_DEPTH + 1, '[') + std::string(MAX_DEPTH + 1, ']'),
        [] {
            std::string text;
            for (std::size_t i = 0; i <= MAX_DEPTH; ++i)
                text += "{\"a\":";
            return text + "1" + std::string(MAX_DEPTH + 1, '}');
        }(),
        std::string(100000, '['), // unclosed and far deeper: no recursion beyond the bound
    };
    for (const std::string& text : cases) {
        try {
            parse_json(text);
            ADD_FAILURE() << "accepted nesting of " << text.size() / 2 << " levels";
        } catch (const NestingTooDeep& error) {
            EXPECT_STREQ(error.kind(), "NestingTooDeep");
        } catch (const ValueError& error) {
            ADD_FAILURE() << "a ValueError instead: " << error.what();
        }
    }
}

} // namespace
} // namespace ostrelle
