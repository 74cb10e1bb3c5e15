#include "posters/windows/windows_key_poster_cases.h"

#include <gtest/gtest.h>

namespace ostrelle::testing {
// A failing case is named, not dumped byte by byte.
void PrintTo(const PostCase& c, std::ostream* out) {
    *out << c.name;
}
void PrintTo(const ReadyCase& c, std::ostream* out) {
    *out << c.name;
}

namespace {

class WindowsPost : public ::testing::TestWithParam<PostCase> {};

TEST_P(WindowsPost, SendsOneRecordPerCallInOrder) {
    const PostCase& c = GetParam();
    const PostOutcome outcome = run_post_case(c);
    EXPECT_EQ(outcome.sent, c.sent);
    EXPECT_EQ(outcome.failure, c.failure);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsPost, ::testing::ValuesIn(post_cases()),
                         [](const auto& info) { return info.param.name; });

class WindowsReady : public ::testing::TestWithParam<ReadyCase> {};

TEST_P(WindowsReady, RefusesUnlessTheKeysWouldReachAnotherApplication) {
    const ReadyCase& c = GetParam();
    const ReadyOutcome outcome = run_ready_case(c);
    EXPECT_EQ(outcome.ready_failure, c.failure);
    EXPECT_EQ(outcome.post_failure, c.failure);
    // A refused post sends nothing at all; an accepted one types "a" and Enter.
    EXPECT_EQ(outcome.sent_calls, c.failure.empty() ? 4u : 0u);
    // The owner's ID starts at 0 on every call, so that an unknown owner never counts as ours.
    for (const std::uint32_t initial : outcome.process_id_on_entry)
        EXPECT_EQ(initial, 0u);
    EXPECT_EQ(outcome.process_id_on_entry.size(), c.has_foreground ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsReady, ::testing::ValuesIn(ready_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(WindowsKeyPoster, ForegroundChangingAfterReadyStopsThePostBeforeAnyKey) {
    struct Change {
        const char* name;
        void (*apply)(FakeWin32Input&);
        std::string failure;
    };
    const Change changes[] = {
        {"our own window", [](FakeWin32Input& input) { input.window_owner = OWN_PROCESS; },
         failure("RuntimeError", messages::NO_TARGET_WINDOW)},
        {"an administrator's window",
         [](FakeWin32Input& input) { input.tokens[OTHER_PROCESS] = token_at(HIGH_INTEGRITY, true); },
         failure("RuntimeError", messages::WINDOW_IN_FRONT_HAS_HIGHER_RIGHTS)},
        {"no window (the screen locked)", [](FakeWin32Input& input) { input.has_foreground = false; },
         failure("RuntimeError", messages::NO_WINDOW_IN_FRONT)},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        PosterOverFake fake;
        ASSERT_EQ(failure_of([&] { fake.poster->ready(); }), "");
        change.apply(*fake.input);
        EXPECT_EQ(failure_of([&] { fake.poster->post(U"ab", Suffix::enter); }), change.failure);
        EXPECT_TRUE(fake.input->sent.empty());
    }
}

TEST(WindowsKeyPoster, TrustedWhateverThePromptWithoutAskingTheSystem) {
    for (const bool prompt : {false, true}) {
        SCOPED_TRACE(prompt ? "prompt" : "no prompt");
        PosterOverFake fake;
        EXPECT_TRUE(fake.poster->trusted(prompt));
        EXPECT_EQ(fake.input->calls, 0);
    }
}

} // namespace
} // namespace ostrelle::testing
