#pragma once

#include "posters/windows/win32_input.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostrelle::testing {

// A Win32Input that posts nothing: it answers as the test sets it up and records every call.
inline constexpr std::uint32_t OWN_PROCESS = 4242;

class FakeWin32Input final : public Win32Input {
public:
    // What the test sets up.
    bool has_foreground = true;
    std::optional<std::uint32_t> window_owner = 1000; // none: the owner cannot be told, the ID is left as it is
    std::uint32_t own_process = OWN_PROCESS;
    std::optional<std::size_t> refused_call; // the SendInput call (counted from 0) that inserts nothing

    // What the fake saw.
    int calls = 0;                                  // calls of any kind
    std::vector<std::uint32_t> process_id_on_entry; // the value GetWindowThreadProcessId was handed
    std::vector<std::vector<InputRecord>> sent;     // the records of each SendInput call, refused ones included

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
