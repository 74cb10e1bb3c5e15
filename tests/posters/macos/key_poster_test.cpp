#include "posters/macos/key_poster.h"

#include "posters/macos/fake_quartz_input.h"
#include "support/failure_of.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ostrelle::testing {
namespace {

// One posted event as the target application would get it; every event must go out with no modifier flags.
struct Posted {
    std::uint16_t key_code = 0;
    bool key_down = false;
    std::optional<std::u16string> unicode;
    std::uint64_t flags = 0;
    bool operator==(const Posted&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Posted& event) {
    out << "{key " << event.key_code << (event.key_down ? " down" : " up");
    if (event.unicode) {
        out << ", units";
        for (const char16_t unit : *event.unicode)
            out << " 0x" << std::hex << static_cast<unsigned>(unit) << std::dec;
    }
    if (event.flags != 0)
        out << ", flags 0x" << std::hex << event.flags << std::dec;
    return out << "}";
}

// A text event pair: key code 0 with the code point's UTF-16 units on both events.
std::vector<Posted> pair(std::u16string units) {
    return {{0, true, units, 0}, {0, false, units, 0}};
}
// A suffix key pair: no Unicode string.
std::vector<Posted> key(std::uint16_t key_code) {
    return {{key_code, true, {}, 0}, {key_code, false, {}, 0}};
}

std::vector<Posted> concat(std::initializer_list<std::vector<Posted>> parts) {
    std::vector<Posted> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct Fixture {
    Fixture() {
        auto owned = std::make_unique<FakeQuartzInput>();
        input = owned.get();
        poster = std::make_unique<KeyPoster>(std::move(owned), [] { return std::string("no access granted"); });
    }

    std::vector<Posted> posted() const {
        std::vector<Posted> events;
        for (std::size_t i = 0; i < input->posted.size(); ++i) {
            const FakeQuartzInput::Event& e = input->events[input->posted[i]];
            events.push_back({e.key_code, e.key_down, e.unicode, input->posted_flags[i]});
        }
        return events;
    }

    // Every handle that was handed out is given back exactly once, and no missing handle is ever used.
    void expect_clean() const {
        EXPECT_EQ(input->misuse, 0);
        EXPECT_EQ(input->sources_released, input->sources_created);
        for (const FakeQuartzInput::Event& e : input->events) {
            EXPECT_TRUE(e.released);
            EXPECT_LE(e.strings_set, 1);
        }
    }

    FakeQuartzInput* input;
    std::unique_ptr<KeyPoster> poster;
};

struct PostCase {
    std::string name;
    std::u32string text;
    Suffix suffix;
    bool null_source = false;
    std::optional<std::size_t> null_event; // this event creation hands back nothing
    std::vector<Posted> posted;
    std::string failure;
};

void PrintTo(const PostCase& c, std::ostream* out) {
    *out << c.name;
}

class MacPost : public ::testing::TestWithParam<PostCase> {};

TEST_P(MacPost, PostsOnePairPerCodePointAndReleasesEverything) {
    const PostCase& c = GetParam();
    Fixture fixture;
    fixture.input->null_source = c.null_source;
    fixture.input->null_event = c.null_event;
    EXPECT_EQ(failure_of([&] { fixture.poster->post(c.text, c.suffix); }), c.failure);
    EXPECT_EQ(fixture.posted(), c.posted);
    EXPECT_EQ(fixture.input->sources_created, c.null_source ? 0 : 1);
    fixture.expect_clean();
}

const PostCase POST_CASES[] = {
    {"e_acute", U"\u00E9", Suffix::none, false, {}, pair(u"\u00E9"), ""},
    {"beyond_bmp_one_pair_of_two_units", U"\U0001F600", Suffix::none, false, {}, pair(u"\U0001F600"), ""},
    {"combining_mark_is_its_own_pair", U"e\u0301", Suffix::none, false, {}, concat({pair(u"e"), pair(u"\u0301")}), ""},
    {"tab", U"x", Suffix::tab, false, {}, concat({pair(u"x"), key(48)}), ""},
    {"enter", U"x", Suffix::enter, false, {}, concat({pair(u"x"), key(36)}), ""},
    {"suffix_none", U"x", Suffix::none, false, {}, pair(u"x"), ""},
    {"null_source", U"ab", Suffix::enter, true, {}, {}, "OSError: T1042"},
    {"null_first_key_down", U"ab", Suffix::enter, false, 0, {}, "OSError: T1042"},
    {"null_first_key_up", U"ab", Suffix::enter, false, 1, {}, "OSError: T1042"},
    {"null_second_character", U"ab", Suffix::enter, false, 2, pair(u"a"), "OSError: T1042"},
    {"null_suffix_key_up", U"a", Suffix::enter, false, 3, pair(u"a"), "OSError: T1042"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MacPost, ::testing::ValuesIn(POST_CASES),
                         [](const auto& info) { return info.param.name; });

struct ReadyCase {
    std::string name;
    bool trusted;
    std::optional<std::int64_t> front_pid;
    bool secure_input;
    std::string failure; // of ready, and of post before any event is made
};

void PrintTo(const ReadyCase& c, std::ostream* out) {
    *out << c.name;
}

class MacReady : public ::testing::TestWithParam<ReadyCase> {};

TEST_P(MacReady, RefusesWithoutPermissionOrTarget) {
    const ReadyCase& c = GetParam();
    Fixture fixture;
    fixture.input->trusted_answer = c.trusted;
    fixture.input->front_pid = c.front_pid;
    fixture.input->secure_input = c.secure_input;
    EXPECT_EQ(failure_of([&] { fixture.poster->ready(); }), c.failure);
    EXPECT_EQ(failure_of([&] { fixture.poster->post(U"a", Suffix::tab); }), c.failure);
    EXPECT_EQ(fixture.posted(), c.failure.empty() ? concat({pair(u"a"), key(48)}) : std::vector<Posted>{});
    if (!c.failure.empty()) {
        EXPECT_EQ(fixture.input->sources_created, 0);
        EXPECT_TRUE(fixture.input->events.empty());
    }
    // Readiness never makes the system ask the user.
    EXPECT_EQ(fixture.input->prompted_calls, 0);
    fixture.expect_clean();
}

const ReadyCase READY_CASES[] = {
    {"other_application_in_front", true, 777, false, ""},
    {"permission_missing", false, 777, false, "PermissionError: no access granted"},
    {"no_front_most_application", true, std::nullopt, false, "RuntimeError: T1040"},
    {"own_process_in_front", true, OWN_PID, false, "RuntimeError: T1040"},
    {"secure_input_on", true, 777, true, "RuntimeError: T1095"},
    // The cause the user can act on first: without the permission nothing else matters.
    {"secure_input_on_and_permission_missing", false, 777, true, "PermissionError: no access granted"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MacReady, ::testing::ValuesIn(READY_CASES),
                         [](const auto& info) { return info.param.name; });

TEST(KeyPoster, TrustedAsksThePromptingCheckOnlyWhenToldTo) {
    // The two checks answer differently, so the answer shows which one was asked.
    for (const bool prompt : {false, true}) {
        SCOPED_TRACE(prompt ? "prompt" : "no prompt");
        Fixture fixture;
        fixture.input->trusted_answer = true;
        fixture.input->prompted_answer = false;
        EXPECT_EQ(fixture.poster->trusted(prompt), !prompt);
        EXPECT_EQ(fixture.input->prompted_calls, prompt ? 1 : 0);
        EXPECT_EQ(fixture.input->trusted_calls, prompt ? 0 : 1);
    }
}

TEST(KeyPoster, SecureInputThatComesOnAfterTheReadinessTestStopsThePostBeforeAnyEvent) {
    // Delivery's own readiness test passes, then a password field takes the focus before the post.
    Fixture fixture;
    fixture.input->secure_input_answers = {false, true};
    EXPECT_EQ(failure_of([&] { fixture.poster->ready(); }), "");
    EXPECT_EQ(failure_of([&] { fixture.poster->post(U"ab", Suffix::enter); }), "RuntimeError: T1095");
    EXPECT_TRUE(fixture.posted().empty());
    EXPECT_EQ(fixture.input->sources_created, 0);
    // Asked again for the next scan: once it is off, the text goes out.
    EXPECT_EQ(failure_of([&] { fixture.poster->post(U"ab", Suffix::none); }), "");
    EXPECT_EQ(fixture.posted(), concat({pair(u"a"), pair(u"b")}));
    EXPECT_EQ(fixture.input->secure_input_calls, 3);
    fixture.expect_clean();
}

TEST(KeyPoster, ARefusedArmingSaysWhereToAllowTheReceiverAndAGrantCountsWithoutARestart) {
    Fixture fixture;
    fixture.input->trusted_answer = false;
    fixture.input->prompted_answer = false;
    EXPECT_EQ(fixture.poster->refusal(), "");
    EXPECT_FALSE(fixture.poster->trusted(true));
    EXPECT_EQ(fixture.input->prompted_calls, 1);
    EXPECT_EQ(fixture.poster->refusal(), "no access granted");

    // The user allows the receiver under Accessibility; the same poster asks the system anew.
    fixture.input->trusted_answer = true;
    fixture.input->prompted_answer = true;
    EXPECT_TRUE(fixture.poster->trusted(true));
    EXPECT_EQ(fixture.input->prompted_calls, 2);
    EXPECT_EQ(fixture.poster->refusal(), "");
    EXPECT_EQ(failure_of([&] { fixture.poster->post(U"a", Suffix::none); }), "");
    EXPECT_EQ(fixture.posted(), pair(u"a"));

    // Revoked later: the next post is refused, since every readiness test asks again.
    fixture.input->trusted_answer = false;
    EXPECT_EQ(failure_of([&] { fixture.poster->post(U"b", Suffix::none); }), "PermissionError: no access granted");
    EXPECT_EQ(fixture.posted(), pair(u"a"));
    fixture.expect_clean();
}

} // namespace
} // namespace ostrelle::testing
