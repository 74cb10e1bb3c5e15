#pragma once

// The Windows poster's cases and how one runs, shared by the GoogleTest suite and the small check program that is
// cross-compiled for Windows (GoogleTest is not available there).

#include "localization/message_ids.h"
#include "posters/windows/fake_win32_input.h"
#include "posters/windows/windows_key_poster.h"
#include "support/failure_of.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ostrelle::testing {

// One SendInput call as the fake saw it: the record count, then the first record's fields.
struct SentCall {
    std::size_t count = 0;
    std::uint32_t type = 0;
    std::uint16_t wVk = 0;
    std::uint16_t wScan = 0;
    std::uint32_t dwFlags = 0;
    std::uint32_t time = 0;
    std::uintptr_t dwExtraInfo = 0;
    bool operator==(const SentCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SentCall& call) {
    return out << "{count " << call.count << ", type " << call.type << ", wVk " << call.wVk << ", wScan 0x" << std::hex
               << call.wScan << std::dec << ", dwFlags " << call.dwFlags << ", time " << call.time << ", dwExtraInfo "
               << call.dwExtraInfo << "}";
}

// The calls a poster must make: one keyboard record each, stamped by the system, nothing extra.
inline SentCall unicode_key(std::uint16_t unit, bool up) {
    return {1, 1, 0, unit, up ? 6u : 4u, 0, 0};
}
inline SentCall virtual_key(std::uint16_t key, bool up) {
    return {1, 1, key, 0, up ? 2u : 0u, 0, 0};
}

inline std::vector<SentCall> sent_calls(const FakeWin32Input& input) {
    std::vector<SentCall> calls;
    for (const std::vector<InputRecord>& records : input.sent) {
        SentCall call{records.size()};
        if (!records.empty()) {
            const InputRecord& first = records.front();
            call = {records.size(),   first.type,    first.ki.wVk,        first.ki.wScan,
                    first.ki.dwFlags, first.ki.time, first.ki.dwExtraInfo};
        }
        calls.push_back(call);
    }
    return calls;
}

// A poster over a fake that the caller keeps watching.
struct PosterOverFake {
    PosterOverFake() {
        auto owned = std::make_unique<FakeWin32Input>();
        input = owned.get();
        poster = std::make_unique<WindowsKeyPoster>(std::move(owned));
    }
    FakeWin32Input* input;
    std::unique_ptr<WindowsKeyPoster> poster;
};

struct PostCase {
    std::string name;
    std::u32string text;
    Suffix suffix;
    std::optional<std::size_t> refused_call; // the SendInput call that inserts nothing
    std::vector<SentCall> sent;              // every call made, the refused one included
    std::string failure;
};

inline std::vector<PostCase> post_cases() {
    const auto down = [](std::uint16_t unit) { return unicode_key(unit, false); };
    const auto up = [](std::uint16_t unit) { return unicode_key(unit, true); };
    return {
        {"e_acute", U"\u00E9", Suffix::none, {}, {down(0xE9), up(0xE9)}, ""},
        {"beyond_bmp_as_surrogates",
         U"\U0001F600",
         Suffix::none,
         {},
         {down(0xD83D), up(0xD83D), down(0xDE00), up(0xDE00)},
         ""},
        {"ab_enter",
         U"ab",
         Suffix::enter,
         {},
         {down('a'), up('a'), down('b'), up('b'), virtual_key(13, false), virtual_key(13, true)},
         ""},
        {"x_tab", U"x", Suffix::tab, {}, {down('x'), up('x'), virtual_key(9, false), virtual_key(9, true)}, ""},
        {"suffix_none", U"ab", Suffix::none, {}, {down('a'), up('a'), down('b'), up('b')}, ""},
        {"refused_first_event", U"abc", Suffix::none, 0, {down('a')}, failure("OSError", messages::KEY_EVENT_REFUSED)},
        {"refused_third_event",
         U"abc",
         Suffix::enter,
         2,
         {down('a'), up('a'), down('b')},
         failure("OSError", messages::KEY_EVENT_REFUSED)},
        {"refused_key_up",
         U"abc",
         Suffix::enter,
         1,
         {down('a'), up('a')},
         failure("OSError", messages::KEY_EVENT_REFUSED)},
        {"refused_suffix_key_up",
         U"a",
         Suffix::tab,
         3,
         {down('a'), up('a'), virtual_key(9, false), virtual_key(9, true)},
         failure("OSError", messages::KEY_EVENT_REFUSED)},
    };
}

struct PostOutcome {
    std::vector<SentCall> sent;
    std::string failure;
};

inline PostOutcome run_post_case(const PostCase& c) {
    PosterOverFake fake;
    fake.input->refused_call = c.refused_call;
    const std::string failure = failure_of([&] { fake.poster->post(c.text, c.suffix); });
    return {sent_calls(*fake.input), failure};
}

// Whether keys may go out, for the state of the foreground and the rights of its process against ours.
struct ReadyCase {
    std::string name;
    bool has_foreground;
    std::optional<std::uint32_t> window_owner; // none: the owner cannot be told
    std::optional<TokenReading> owner_token;   // none: the owner has gone
    TokenReading own_token;
    std::string failure; // of ready, and of post before any key
};

inline std::vector<ReadyCase> ready_cases() {
    const TokenReading medium = token_at(MEDIUM_INTEGRITY);
    const TokenReading administrator = token_at(HIGH_INTEGRITY, true);
    const std::string higher_rights = failure("RuntimeError", messages::WINDOW_IN_FRONT_HAS_HIGHER_RIGHTS);
    const std::string rights_unknown = failure("RuntimeError", messages::RIGHTS_OF_WINDOW_IN_FRONT_UNKNOWN);
    return {
        {"other_process_at_our_level", true, OTHER_PROCESS, medium, medium, ""},
        {"lower_level_in_front", true, OTHER_PROCESS, token_at(LOW_INTEGRITY), medium, ""},
        {"administrator_in_front", true, OTHER_PROCESS, administrator, medium, higher_rights},
        {"higher_level_unelevated_in_front", true, OTHER_PROCESS, token_at(HIGH_INTEGRITY), medium, higher_rights},
        {"elevated_at_our_level_in_front", true, OTHER_PROCESS, token_at(MEDIUM_INTEGRITY, true), medium,
         higher_rights},
        {"both_administrators", true, OTHER_PROCESS, administrator, administrator, ""},
        {"administrator_types_into_normal_window", true, OTHER_PROCESS, medium, administrator, ""},
        {"system_level_in_front_of_administrator", true, OTHER_PROCESS, token_at(SYSTEM_INTEGRITY), administrator,
         higher_rights},
        {"owner_token_refused", true, OTHER_PROCESS, unreadable_token(ACCESS_DENIED_ERROR), medium, higher_rights},
        {"owner_token_unreadable", true, OTHER_PROCESS, unreadable_token(1), medium, rights_unknown},
        {"owner_gone", true, OTHER_PROCESS, std::nullopt, medium, rights_unknown},
        {"own_token_unreadable", true, OTHER_PROCESS, medium, unreadable_token(ACCESS_DENIED_ERROR), rights_unknown},
        {"owner_unknown", true, std::nullopt, medium, medium, rights_unknown},
        {"no_foreground_window", false, OTHER_PROCESS, medium, medium,
         failure("RuntimeError", messages::NO_WINDOW_IN_FRONT)},
        {"own_process_in_front", true, OWN_PROCESS, medium, medium,
         failure("RuntimeError", messages::NO_TARGET_WINDOW)},
    };
}

struct ReadyOutcome {
    std::string ready_failure;
    std::string post_failure;
    std::size_t sent_calls = 0;
    std::vector<std::uint32_t> process_id_on_entry;
};

inline ReadyOutcome run_ready_case(const ReadyCase& c) {
    PosterOverFake fake;
    fake.input->has_foreground = c.has_foreground;
    fake.input->window_owner = c.window_owner;
    fake.input->tokens.clear();
    if (c.owner_token)
        fake.input->tokens[OTHER_PROCESS] = *c.owner_token;
    fake.input->tokens[OWN_PROCESS] = c.own_token;
    ReadyOutcome outcome;
    outcome.ready_failure = failure_of([&] { fake.poster->ready(); });
    outcome.post_failure = failure_of([&] { fake.poster->post(U"a", Suffix::enter); });
    outcome.sent_calls = fake.input->sent.size();
    outcome.process_id_on_entry = fake.input->process_id_on_entry;
    return outcome;
}

} // namespace ostrelle::testing
