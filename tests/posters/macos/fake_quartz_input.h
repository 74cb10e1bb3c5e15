#pragma once

#include "posters/macos/quartz_input.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ostrelle::testing {

inline constexpr std::int64_t OWN_PID = 501;

// A QuartzInput that posts nothing: it answers as the test sets it up, hands out numbered handles and records what
// happens to each of them. Any use of a null, unknown or released handle is counted as misuse.
class FakeQuartzInput final : public QuartzInput {
public:
    struct Event {
        std::uint16_t key_code = 0;
        bool key_down = false;
        std::optional<std::u16string> unicode; // the string set on it, if any
        int strings_set = 0;
        bool released = false;
        std::uint64_t flags = 0;
    };

    // What the test sets up.
    bool trusted_answer = true;  // of AXIsProcessTrusted
    bool prompted_answer = true; // of AXIsProcessTrustedWithOptions
    std::optional<std::int64_t> front_pid = 777;
    bool secure_input = false;             // of IsSecureEventInputEnabled, once the answers below are used up
    std::deque<bool> secure_input_answers; // its next answers, in order
    bool null_source = false;              // CGEventSourceCreate hands back nothing
    std::optional<std::size_t> null_event; // this CGEventCreateKeyboardEvent call (counted from 0) hands back nothing
    // Modifiers the user holds while the text is posted (here Command and Shift): new events carry them, as events
    // from the HID system state source do.
    std::uint64_t held_flags = 0x100000 | 0x20000;

    // What the fake saw.
    int trusted_calls = 0;
    int prompted_calls = 0;
    int secure_input_calls = 0;
    int sources_created = 0;
    int sources_released = 0;
    std::size_t events_asked = 0;
    std::vector<Event> events;               // every event created, in order; event n went out as handle n + 1
    std::vector<std::size_t> posted;         // indices into events, in the order of posting
    std::vector<std::uint64_t> posted_flags; // the flags each posted event carried when it went out
    int misuse = 0;

    bool is_process_trusted() override {
        ++trusted_calls;
        return trusted_answer;
    }
    bool is_process_trusted_with_prompt() override {
        ++prompted_calls;
        return prompted_answer;
    }
    std::optional<std::int64_t> frontmost_process_id() override { return front_pid; }
    std::int64_t current_process_id() override { return OWN_PID; }
    bool is_secure_event_input_enabled() override {
        ++secure_input_calls;
        if (secure_input_answers.empty())
            return secure_input;
        const bool answer = secure_input_answers.front();
        secure_input_answers.pop_front();
        return answer;
    }

    QuartzEventSource* create_event_source() override {
        if (null_source)
            return nullptr;
        ++sources_created;
        return reinterpret_cast<QuartzEventSource*>(&source_);
    }

    QuartzEvent* create_keyboard_event(QuartzEventSource* source, std::uint16_t key_code, bool key_down) override {
        if (!live(source))
            ++misuse;
        if (null_event && *null_event == events_asked++)
            return nullptr;
        events.push_back(Event{key_code, key_down, std::nullopt, 0, false, held_flags});
        return handle(events.size() - 1);
    }

    void set_flags(QuartzEvent* event, std::uint64_t flags) override {
        if (Event* e = find(event))
            e->flags = flags;
    }

    void set_unicode_string(QuartzEvent* event, std::span<const char16_t> units) override {
        if (Event* e = find(event)) {
            e->unicode = std::u16string(units.begin(), units.end());
            ++e->strings_set;
        }
    }

    void post_event(QuartzEvent* event) override {
        if (Event* e = find(event)) {
            posted.push_back(number(event));
            posted_flags.push_back(e->flags);
        }
    }

    void release_event(QuartzEvent* event) override {
        if (Event* e = find(event))
            e->released = true;
    }

    void release_event_source(QuartzEventSource* source) override {
        if (live(source))
            ++sources_released;
        else
            ++misuse;
    }

private:
    // Event n goes out as the handle n + 1, never null; the fake never reads through a handle.
    static QuartzEvent* handle(std::size_t n) { return reinterpret_cast<QuartzEvent*>(std::uintptr_t{n + 1}); }
    Event* find(QuartzEvent* event) {
        const auto value = reinterpret_cast<std::uintptr_t>(event);
        if (value == 0 || value > events.size() || events[value - 1].released) {
            ++misuse;
            return nullptr;
        }
        return &events[value - 1];
    }
    std::size_t number(QuartzEvent* event) const { return reinterpret_cast<std::uintptr_t>(event) - 1; }
    bool live(QuartzEventSource* source) const {
        return source == reinterpret_cast<const QuartzEventSource*>(&source_) && sources_released < sources_created;
    }

    char source_ = 0; // its address is the source's handle
};

} // namespace ostrelle::testing
