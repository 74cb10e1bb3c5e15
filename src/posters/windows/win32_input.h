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

// What a process's access token says about how far its windows are shielded from other programs' input: Windows drops
// input sent to a window of a process whose integrity level is higher than the sender's, and tells the sender nothing.
struct TokenRights {
    std::uint32_t integrity_level = 0; // the last sub-authority of its mandatory label (SECURITY_MANDATORY_*_RID)
    bool elevated = false;             // TokenElevation
};

// A token as read, or the system's error code (GetLastError) of the step that failed.
struct TokenReading {
    std::uint32_t error = 0; // 0 when read
    TokenRights rights;
};

// SECURITY_MANDATORY_LOW_RID ... SECURITY_MANDATORY_SYSTEM_RID, and ERROR_ACCESS_DENIED, of <windows.h>.
inline constexpr std::uint32_t LOW_INTEGRITY = 0x1000;
inline constexpr std::uint32_t MEDIUM_INTEGRITY = 0x2000;
inline constexpr std::uint32_t HIGH_INTEGRITY = 0x3000;
inline constexpr std::uint32_t SYSTEM_INTEGRITY = 0x4000;
inline constexpr std::uint32_t ACCESS_DENIED_ERROR = 5;

// The user32, kernel32 and advapi32 calls the Windows poster makes, nothing more.
class Win32Input {
public:
    virtual ~Win32Input() = default;
    // GetForegroundWindow: null when no window has the foreground.
    virtual void* get_foreground_window() = 0;
    // GetWindowThreadProcessId: writes the owner's process ID through process_id when it can tell; the thread ID.
    virtual std::uint32_t get_window_thread_process_id(void* window, std::uint32_t* process_id) = 0;
    // GetCurrentProcessId.
    virtual std::uint32_t get_current_process_id() = 0;
    // OpenProcess (PROCESS_QUERY_LIMITED_INFORMATION), OpenProcessToken (TOKEN_QUERY) and GetTokenInformation
    // (TokenIntegrityLevel, TokenElevation) for that process.
    virtual TokenReading read_process_token(std::uint32_t process_id) = 0;
    // SendInput with these records and the size of the system's INPUT; the number of events inserted.
    virtual std::uint32_t send_input(std::span<const InputRecord> inputs) = 0;
};

// The binding to the real system libraries (built on Windows only).
std::unique_ptr<Win32Input> system_win32_input();

} // namespace ostrelle
