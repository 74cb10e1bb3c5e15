#pragma once

#include "posters/windows/win32_input.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace ostrelle::testing {

inline constexpr std::uint32_t OWN_PROCESS = 4242;
inline constexpr std::uint32_t OTHER_PROCESS = 1000;
// ERROR_INVALID_PARAMETER: what OpenProcess says for an ID that no process has.
inline constexpr std::uint32_t NO_SUCH_PROCESS = 87;

inline TokenReading token_at(std::uint32_t integrity_level, bool elevated = false) {
    return {0, {integrity_level, elevated}};
}
inline TokenReading unreadable_token(std::uint32_t error) {
    return {error, {}};
}

// A Win32Input that posts nothing: it answers as the test sets it up and records every call.
class FakeWin32Input final : public Win32Input {
public:
    // What the test sets up.
    bool has_foreground = true;
    // None: the owner cannot be told, and the ID is left as it is.
    std::optional<std::uint32_t> window_owner = OTHER_PROCESS;
    std::uint32_t own_process = OWN_PROCESS;
    // The tokens of the processes that exist; any other ID is a process that has gone.
    std::map<std::uint32_t, TokenReading> tokens = {{OTHER_PROCESS, token_at(MEDIUM_INTEGRITY)},
                                                    {OWN_PROCESS, token_at(MEDIUM_INTEGRITY)}};
    std::optional<std::size_t> refused_call; // the SendInput call (counted from 0) that inserts nothing

    // What the fake saw.
    int calls = 0;                                  // calls of any kind
    std::vector<std::uint32_t> process_id_on_entry; // the value GetWindowThreadProcessId was handed
    std::vector<std::vector<InputRecord>> sent;     // the records of each SendInput call, refused ones included
    std::vector<std::uint32_t> tokens_read;         // the processes whose tokens were asked for

    void* get_foreground_window() override {
        ++calls;
        return has_foreground ? static_cast<void*>(&window_) : nullptr;
    }

    std::uint32_t get_window_thread_process_id(void* window, std::uint32_t* process_id) override {
        ++calls;
        process_id_on_entry.push_back(*process_id);
        if (window == &window_ && window_owner)
            *process_id = *window_owner;
        return 7;
    }

    std::uint32_t get_current_process_id() override {
        ++calls;
        return own_process;
    }

    TokenReading read_process_token(std::uint32_t process_id) override {
        ++calls;
        tokens_read.push_back(process_id);
        const auto found = tokens.find(process_id);
        return found != tokens.end() ? found->second : unreadable_token(NO_SUCH_PROCESS);
    }

    std::uint32_t send_input(std::span<const InputRecord> inputs) override {
        ++calls;
        sent.emplace_back(inputs.begin(), inputs.end());
        if (refused_call && *refused_call == sent.size() - 1)
            return 0;
        return static_cast<std::uint32_t>(inputs.size());
    }

private:
    int window_ = 0; // its address is the foreground window's handle
};

} // namespace ostrelle::testing
