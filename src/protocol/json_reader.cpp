#include "protocol/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/decimal.h"
#include "text/text.h"
#include "text/utf8.h"

namespace ostrelle {
namespace {

using Json = nlohmann::ordered_json;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

class Parser {
public:
    explicit Parser(std::string_view text) : text(text) {}

    Json parse_document() {
        skip_white_space();
        Json value = parse_value(0);
        skip_white_space();
        if (position != text.size())
            fail("Unexpected data after JSON value");
        return value;
    }

private:
    std::string_view text;
    std::size_t position = 0;

    [[noreturn]] void fail(const char* what) const {
        throw ValueError(std::string(what) + " at byte " + std::to_string(position));
    }

    bool at_end() const { return position >= text.size(); }
    // At the end gives '\0', which no caller looks for.
    char peek() const { return at_end() ? '\0' : text[position]; }

    void expect(char c, const char* what) {
        if (peek() != c)
            fail(what);
        ++position;
    }

    void skip_white_space() {
        while (!at_end()) {
            const char c = text[position];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++position;
        }
    }

    // `depth` is the number of containers already open around this value.
    Json parse_value(std::size_t depth) {
        if (at_end())
            fail("Expected a JSON value");
        switch (text[position]) {
        case '{':
            return parse_object(enter(depth));
        case '[':
            return parse_array(enter(depth));
        case '"':
            return parse_string();
        case 't':
            return parse_literal("true", Json(true));
        case 'f':
            return parse_literal("false", Json(false));
        case 'n':
            return parse_literal("null", Json(nullptr));
        default:
            return parse_number();
        }
    }

    std::size_t enter(std::size_t depth) {
        if (depth + 1 > MAX_DEPTH)
            throw NestingTooDeep("JSON nested deeper than " + std::to_string(MAX_DEPTH) + " levels");
        ++position;
        skip_white_space();
        return depth + 1;
    }

    Json parse_literal(std::string_view word, Json value) {
        if (text.substr(position, word.size()) != word)
            fail("Invalid literal");
        position += word.size();
        return value;
    }

    Json parse_array(std::size_t depth) {
        Json array = Json::array();
        if (peek() == ']') {
            ++position;
            return array;
        }
        for (;;) {
            array.push_back(parse_value(depth));
            skip_white_space();
            if (peek() == ',') {
                ++position;
                skip_white_space();
                continue;
            }
            expect(']', "Expected ',' or ']'");
            return array;
        }
    }

    Json parse_object(std::size_t depth) {
        Json object = Json::object();
        if (peek() == '}') {
            ++position;
            return object;
        }
        // ordered_map looks names up linearly; an index keeps many members linear, and the last duplicate wins.
        auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
        std::unordered_map<std::string, std::size_t> index;
        for (;;) {
            if (peek() != '"')
                fail("Expected a member name");
            std::string name = parse_string_bytes();
            skip_white_space();
            expect(':', "Expected ':'");
            skip_white_space();
            Json value = parse_value(depth);
            const auto [slot, inserted] = index.try_emplace(name, members.size());
            if (inserted)
                members.emplace_back(std::move(name), std::move(value));
            else
                members[slot->second].second = std::move(value);
            skip_white_space();
            if (peek() == ',') {
                ++position;
                skip_white_space();
                continue;
            }
            expect('}', "Expected ',' or '}'");
            return object;
        }
    }

    Json parse_string() { return Json(parse_string_bytes()); }

    // Reads four hexadecimal digits after "\u"; position is at the first of them.
    char32_t read_hex4() {
        if (text.size() - position < 4)
            fail("Truncated \\u escape");
        char32_t value = 0;
        for (int k = 0; k < 4; ++k) {
            const int digit = hex_value(text[position + k]);
            if (digit < 0)
                fail("Invalid \\u escape");
            value = (value << 4) | static_cast<char32_t>(digit);
        }
        position += 4;
        return value;
    }

    std::string parse_string_bytes() {
        ++position; // opening quote
        std::string out;
        for (;;) {
            // Copy the run of plain bytes at once.
            const std::size_t run_start = position;
            while (!at_end()) {
                const auto c = static_cast<unsigned char>(text[position]);
                if (c == '"' || c == '\\' || c < 0x20)
                    break;
                ++position;
            }
            out.append(text.substr(run_start, position - run_start));
            if (at_end())
                fail("Unterminated string");
            const char c = text[position];
            if (c == '"') {
                ++position;
                return out;
            }
            if (c != '\\')
                fail("Control character in string");
            ++position;
            if (at_end())
                fail("Unterminated string");
            const char escape = text[position++];
            switch (escape) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                append_utf8(out, parse_unicode_escape());
                break;
            default:
                --position;
                fail("Invalid escape");
            }
        }
    }

    // A high surrogate directly followed by an escaped low one is joined into one code point; any other surrogate
    // stays alone and is kept as WTF-8.
    char32_t parse_unicode_escape() {
        const char32_t unit = read_hex4();
        if (unit < 0xD800 || unit > 0xDBFF)
            return unit;
        if (text.size() - position >= 6 && text[position] == '\\' && text[position + 1] == 'u') {
            const std::size_t saved = position;
            position += 2;
            const char32_t low = read_hex4();
            if (low >= 0xDC00 && low <= 0xDFFF)
                return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            position = saved;
        }
        return unit;
    }

    Json parse_number() {
        const std::size_t start = position;
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            ++position;
        }
        if (at_end() || !is_digit(text[position]))
            fail("Invalid value");
        if (text[position] == '0') {
            ++position;
        } else {
            while (!at_end() && is_digit(text[position]))
                ++position;
        }
        bool integral = true;
        if (peek() == '.') {
            integral = false;
            ++position;
            if (at_end() || !is_digit(text[position]))
                fail("Expected a digit after '.'");
            while (!at_end() && is_digit(text[position]))
                ++position;
        }
        if (!at_end() && (text[position] == 'e' || text[position] == 'E')) {
            integral = false;
            ++position;
            if (!at_end() && (text[position] == '+' || text[position] == '-'))
                ++position;
            if (at_end() || !is_digit(text[position]))
                fail("Expected a digit in exponent");
            while (!at_end() && is_digit(text[position]))
                ++position;
        }
        if (integral) {
            if (const auto integer = integer_value(start, negative))
                return *integer;
        }
        const std::string_view number = text.substr(start, position - start);
        double value = 0;
        const DecimalParse parsed = parse_decimal(number, value);
        if (parsed == DecimalParse::out_of_range)
            value = out_of_range_value(number);
        else if (parsed == DecimalParse::invalid)
            fail("Invalid number");
        return Json(value);
    }

    // The integer text[start, position) as int64 or uint64, or nothing when it fits neither.
    std::optional<Json> integer_value(std::size_t start, bool negative) const {
        const char* digits = text.data() + start + (negative ? 1 : 0);
        std::uint64_t magnitude = 0;
        if (std::from_chars(digits, text.data() + position, magnitude).ec != std::errc())
            return std::nullopt;
        constexpr auto int_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (!negative)
            return magnitude <= int_max ? Json(static_cast<std::int64_t>(magnitude)) : Json(magnitude);
        if (magnitude == 0)
            return Json(std::int64_t{0});
        if (magnitude - 1 > int_max)
            return std::nullopt;
        return Json(-static_cast<std::int64_t>(magnitude - 1) - 1);
    }

    // A number beyond the range of a double becomes infinity or zero, as strtod would give (strtod itself depends
    // on the locale). Which one follows from the decimal position of its first nonzero digit.
    static double out_of_range_value(std::string_view number) {
        const bool negative = number.front() == '-';
        long long exponent = 0;
        if (const auto e = number.find_first_of("eE"); e != std::string_view::npos) {
            std::string_view digits = number.substr(e + 1);
            const bool exponent_negative = digits.front() == '-';
            if (digits.front() == '-' || digits.front() == '+')
                digits.remove_prefix(1);
            for (const char c : digits)
                exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
            if (exponent_negative)
                exponent = -exponent;
            number = number.substr(0, e);
        }
        if (negative)
            number.remove_prefix(1);
        const std::size_t point = std::min(number.find('.'), number.size());
        const std::size_t first_nonzero = number.find_first_not_of("0.");
        if (first_nonzero == std::string_view::npos)
            return 0.0;
        // Digits before the point when the first nonzero digit is there, minus the zeros after it otherwise.
        const long long shift = first_nonzero < point ? static_cast<long long>(point - first_nonzero)
                                                      : -static_cast<long long>(first_nonzero - point - 1);
        const double result = exponent + shift > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -result : result;
    }
};

} // namespace

nlohmann::ordered_json parse_json(std::string_view text) {
    if (!is_valid_utf8(text))
        throw ValueError("JSON text is not valid UTF-8");
    return Parser(text).parse_document();
}

} // namespace ostrelle
