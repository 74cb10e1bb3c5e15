#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace ostrelle {

// The keyboard member of the system's input record, field for field; the Windows binding copies it into the SDK's
// INPUT, so that the poster is plain C++ and runs against a recording fake anywhere.
struct KeyboardInput {
    std::uint16_t wVk = 0;
    std::uint16_t wScan = 0;
    std::uint32_t dwFlags = 0;
    std::uint32_t time = 0;
    std::uintptr_t dwExtraInfo = 0;
};

// One input record: its type and, for a keyboard record, the keyboard member.
struct InputRecord {
    std::uint32_t type = 0;
    KeyboardInput ki;
};

// INPUT_KEYBOARD, KEYEVENTF_KEYUP and KEYEVENTF_UNICODE of <windows.h>, under names that do not clash with its macros.
inline constexpr std::uint32_t KEYBOARD_RECORD = 1;
inline constexpr std::uint32_t KEY_UP_EVENT = 2;
inline constexpr std::uint32_t UNICODE_EVENT = 4;

// The user32 and kernel32 calls the Windows poster makes, nothing more.
class Win32Input {
public:
    virtual ~Win32Input() = default;
    // GetForegroundWindow: null when no window has the foreground.
    virtual void* get_foreground_window() = 0;
    // GetWindowThreadProcessId: writes the owner's process ID through process_id when it can tell; the thread ID.
    virtual std::uint32_t get_window_thread_process_id(void* window, std::uint32_t* process_id) = 0;
    // GetCurrentProcessId.
    virtual std::uint32_t get_current_process_id() = 0;
    // SendInput with these records and the size of the system's INPUT; the number of events inserted.
    virtual std::uint32_t send_input(std::span<const InputRecord> inputs) = 0;
};

// The binding to the real user32 and kernel32 (built on Windows only).
std::unique_ptr<Win32Input> system_win32_input();

} // namespace ostrelle
