#include "protocol/validation.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "errors.h"
#include "support/failure_of.h"
#include "text/utf8.h"

namespace ostrelle {
namespace {

const std::string ID = "123e4567-e89b-12d3-a456-426614174000";
const Message MISSING = Message(Message::value_t::discarded);

// An event message; a member given as MISSING is left out.
Message event(const Message& type, const Message& id, const Message& text) {
    Message message = {{"v", 1}};
    for (const auto& [name, value] : {std::pair{"type", type}, {"id", id}, {"text", text}}) {
        if (!value.is_discarded())
            message[name] = value;
    }
    return message;
}

std::string repeat(const std::string& unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

struct ValidationCase {
    const char* name;
    Message message;
    std::string error; // empty when the event is valid
};

// Test output names the case instead of dumping its bytes.
void PrintTo(const ValidationCase& c, std::ostream* out) {
    *out << c.name;
}

class ValidateEventTest : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(ValidateEventTest, AcceptsOrRefusesWithFirstFailingRule) {
    const ValidationCase& c = GetParam();
    if (c.error.empty()) {
        const Event result = validate_event(c.message);
        EXPECT_EQ(result.kind, c.message.at("type"));
        EXPECT_EQ(result.id, c.message.at("id"));
        EXPECT_EQ(result.text, c.message.at("text"));
        std::string encoded; // the characters, encoded again, are the text: nothing dropped, split or replaced
        for (const char32_t character : result.characters)
            append_utf8(encoded, character);
        EXPECT_EQ(encoded, result.text);
        return;
    }
    EXPECT_EQ(testing::failure_of([&] { validate_event(c.message); }), "ValueError: " + std::string(c.error));
}

const std::string UNSUPPORTED = "Unsupported event";
const std::string NONCANONICAL = "Noncanonical event ID";
const std::string INVALID_ID = "Invalid event ID";
const std::string BAD_LENGTH = "Text is empty or too long";
const std::string PAIRING = "Pairing QR cannot be typed as a scanned code";
const std::string CONTROL = "Control characters are not sent as text";
const std::string REPLACEMENT = "Invalid replacement character";

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateEventTest,
    ::testing::Values(
        ValidationCase{"Scan", event("scan", ID, "hello"), ""}, ValidationCase{"Test", event("test", ID, "hello"), ""},
        ValidationCase{"OtherMembersIgnored",
                       [] {
                           Message message = event("scan", ID, "x");
                           message["device"] = Message::array({1, 2});
                           return message;
                       }(),
                       ""},
        // Rule 1: kind.
        ValidationCase{"TypeUpperCase", event("Scan", ID, "hello"), UNSUPPORTED},
        ValidationCase{"TypePing", event("ping", ID, "hello"), UNSUPPORTED},
        ValidationCase{"TypeHello", event("hello", ID, "hello"), UNSUPPORTED},
        ValidationCase{"TypeMissing", event(MISSING, ID, "hello"), UNSUPPORTED},
        ValidationCase{"TypeNotText", event(1, ID, "hello"), UNSUPPORTED},
        ValidationCase{"BadTypeBeforeBadId", event("Scan", "nope", ""), UNSUPPORTED},
        // Rule 2: ID.
        ValidationCase{"IdAllZero", event("scan", "00000000-0000-0000-0000-000000000000", "a"), ""},
        ValidationCase{"IdAllF", event("scan", "ffffffff-ffff-ffff-ffff-ffffffffffff", "a"), ""},
        ValidationCase{"IdUpperCase", event("scan", "123E4567-E89B-12D3-A456-426614174000", "a"), NONCANONICAL},
        ValidationCase{"IdNoHyphens", event("scan", "123e4567e89b12d3a456426614174000", "a"), NONCANONICAL},
        ValidationCase{"IdBraces", event("scan", "{" + ID + "}", "a"), NONCANONICAL},
        ValidationCase{"IdUrn", event("scan", "urn:uuid:" + ID, "a"), NONCANONICAL},
        ValidationCase{"IdMisplacedHyphens", event("scan", "123e456-7e89b-12d3-a456-426614174000", "a"), NONCANONICAL},
        ValidationCase{"IdMissing", event("scan", MISSING, "a"), INVALID_ID},
        ValidationCase{"IdNotText", event("scan", 123, "a"), INVALID_ID},
        ValidationCase{"IdEmpty", event("scan", "", "a"), INVALID_ID},
        ValidationCase{"IdNotUuid", event("scan", "not-a-uuid", "a"), INVALID_ID},
        ValidationCase{"IdTooShort", event("scan", ID.substr(1), "a"), INVALID_ID},
        ValidationCase{"IdTooLong", event("scan", ID + "0", "a"), INVALID_ID},
        ValidationCase{"IdNonHexDigit", event("scan", "g" + ID.substr(1), "a"), INVALID_ID},
        ValidationCase{"IdWithBlank", event("scan", " " + ID, "a"), INVALID_ID},
        ValidationCase{"BadIdBeforeBadText", event("scan", "nope", ""), INVALID_ID},
        // Rule 3: length, in code points.
        ValidationCase{"TextEmpty", event("scan", ID, ""), BAD_LENGTH},
        ValidationCase{"TextMissing", event("scan", ID, MISSING), BAD_LENGTH},
        ValidationCase{"TextNotText", event("scan", ID, 5), BAD_LENGTH},
        ValidationCase{"TextNull", event("scan", ID, nullptr), BAD_LENGTH},
        ValidationCase{"TextOfMax", event("scan", ID, std::string(MAX_TEXT, 'a')), ""},
        ValidationCase{"TextBeyondMax", event("scan", ID, std::string(MAX_TEXT + 1, 'a')), BAD_LENGTH},
        ValidationCase{"AstralOfMax", event("scan", ID, repeat("\xf0\x9f\x98\x80", MAX_TEXT)), ""},
        ValidationCase{"AstralBeyondMax", event("scan", ID, repeat("\xf0\x9f\x98\x80", MAX_TEXT + 1)), BAD_LENGTH},
        ValidationCase{"LoneSurrogatesOfMax", event("scan", ID, repeat("\xed\xa0\x80", MAX_TEXT)), ""},
        ValidationCase{"TooLongBeforePairing", event("scan", ID, "ostrelle://pair?" + std::string(MAX_TEXT, 'a')),
                       BAD_LENGTH},
        // Rule 4: pairing code.
        ValidationCase{"PairingPrefix", event("scan", ID, "ostrelle://pair?v=1"), PAIRING},
        ValidationCase{"PairingPrefixMixedCase", event("scan", ID, "OsTrElLe://PAIR?v=1"), PAIRING},
        ValidationCase{"PairingPrefixAlone", event("scan", ID, "OSTRELLE://PAIR?"), PAIRING},
        ValidationCase{"PairingPrefixLater", event("scan", ID, " ostrelle://pair?v=1"), ""},
        ValidationCase{"PairingWithoutQuestionMark", event("scan", ID, "ostrelle://pair"), ""},
        ValidationCase{"PairingBeforeControl", event("scan", ID, "ostrelle://pair?\t"), PAIRING},
        // Rule 5: control characters.
        ValidationCase{"Tab", event("scan", ID, "a\tb"), CONTROL},
        ValidationCase{"LineFeed", event("scan", ID, "a\n"), CONTROL},
        ValidationCase{"CarriageReturn", event("scan", ID, "\r"), CONTROL},
        ValidationCase{"Nul", event("scan", ID, std::string("a\0", 2)), CONTROL},
        ValidationCase{"Unit31", event("scan", ID, "\x1f"), CONTROL},
        ValidationCase{"Delete", event("scan", ID, "a\x7f"), CONTROL},
        ValidationCase{"NextLine", event("scan", ID, "a\xc2\x85"), CONTROL},
        ValidationCase{"Unit159", event("scan", ID, "\xc2\x9f"), CONTROL},
        ValidationCase{"Space", event("scan", ID, " "), ""}, ValidationCase{"Tilde", event("scan", ID, "~"), ""},
        ValidationCase{"NoBreakSpace",
                       event("scan", ID,
                             "a\xc2\xa0"
                             "b"),
                       ""},
        ValidationCase{"LoneSurrogatePasses", event("scan", ID, "a\xed\xb0\x80"), ""},
        ValidationCase{"ControlBeforeReplacement", event("scan", ID, "\xef\xbf\xbd\t"), CONTROL},
        // Rule 6: replacement character.
        ValidationCase{"ReplacementAlone", event("scan", ID, "\xef\xbf\xbd"), REPLACEMENT},
        ValidationCase{"ReplacementInside",
                       event("scan", ID,
                             "ab\xef\xbf\xbd"
                             "cd"),
                       REPLACEMENT},
        ValidationCase{"NeighbourOfReplacement", event("scan", ID, "\xef\xbf\xbc\xef\xbf\xbe"), ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ostrelle
