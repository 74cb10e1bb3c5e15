#include "receiver/ipv4.h"

#include "errors.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrelle {
namespace {

struct Ipv4Case {
    const char* name;
    std::string text;
    std::optional<std::array<std::uint8_t, 4>> expected;
};

void PrintTo(const Ipv4Case& c, std::ostream* out) {
    *out << c.name;
}

class DottedIpv4 : public ::testing::TestWithParam<Ipv4Case> {};

TEST_P(DottedIpv4, ParsesOnlyStrictDottedDecimal) {
    const Ipv4Case& c = GetParam();
    EXPECT_EQ(parse_dotted_ipv4(c.text), c.expected);
    if (c.expected)
        EXPECT_EQ(require_dotted_ipv4(c.text), *c.expected);
    else
        EXPECT_THROW(require_dotted_ipv4(c.text), ValueError);
}

using Address = std::array<std::uint8_t, 4>;

INSTANTIATE_TEST_SUITE_P(
    Cases, DottedIpv4,
    ::testing::Values(
        Ipv4Case{"private", "192.168.1.5", Address{192, 168, 1, 5}}, Ipv4Case{"zeros", "0.0.0.0", Address{0, 0, 0, 0}},
        Ipv4Case{"highest", "255.255.255.255", Address{255, 255, 255, 255}},
        Ipv4Case{"mixed_widths", "1.22.203.0", Address{1, 22, 203, 0}},
        Ipv4Case{"part_over_255", "256.1.1.1", std::nullopt}, Ipv4Case{"last_part_over_255", "1.1.1.300", std::nullopt},
        Ipv4Case{"leading_zero", "192.168.001.5", std::nullopt}, Ipv4Case{"double_zero", "10.00.0.1", std::nullopt},
        Ipv4Case{"four_digits", "1.1.1.0255", std::nullopt}, Ipv4Case{"three_parts", "10.0.1", std::nullopt},
        Ipv4Case{"five_parts", "10.0.0.1.2", std::nullopt}, Ipv4Case{"trailing_dot", "10.0.0.1.", std::nullopt},
        Ipv4Case{"leading_dot", ".10.0.0.1", std::nullopt}, Ipv4Case{"empty_part", "10..0.1", std::nullopt},
        Ipv4Case{"empty", "", std::nullopt}, Ipv4Case{"leading_blank", " 10.0.0.1", std::nullopt},
        Ipv4Case{"trailing_blank", "10.0.0.1 ", std::nullopt}, Ipv4Case{"trailing_newline", "10.0.0.1\n", std::nullopt},
        Ipv4Case{"plus_sign", "+1.2.3.4", std::nullopt}, Ipv4Case{"minus_sign", "1.2.-3.4", std::nullopt},
        Ipv4Case{"hexadecimal", "0x7f.0.0.1", std::nullopt}, Ipv4Case{"single_number", "3232235777", std::nullopt},
        Ipv4Case{"arabic_indic_digit", "1.2.3.\xD9\xA4", std::nullopt},
        Ipv4Case{"embedded_nul", std::string("1.2.3.4\0", 8), std::nullopt}, Ipv4Case{"ipv6", "::1", std::nullopt},
        Ipv4Case{"name", "localhost", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ostrelle
