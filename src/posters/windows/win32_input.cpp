#include "posters/windows/win32_input.h"

#include "platform/windows_handle.h"

#include <cstdint>
#include <vector>

#include <windows.h>

namespace ostrelle {
namespace {

// SendInput is given the size of the whole record, union included, whatever member is filled.
static_assert(sizeof(INPUT) == (sizeof(void*) == 8 ? 40 : 28));
static_assert(KEYBOARD_RECORD == INPUT_KEYBOARD && KEY_UP_EVENT == KEYEVENTF_KEYUP &&
              UNICODE_EVENT == KEYEVENTF_UNICODE);
static_assert(LOW_INTEGRITY == SECURITY_MANDATORY_LOW_RID && MEDIUM_INTEGRITY == SECURITY_MANDATORY_MEDIUM_RID &&
              HIGH_INTEGRITY == SECURITY_MANDATORY_HIGH_RID && SYSTEM_INTEGRITY == SECURITY_MANDATORY_SYSTEM_RID &&
              ACCESS_DENIED_ERROR == ERROR_ACCESS_DENIED);

// The error of the call that just failed; never 0, which would pass for a token read.
TokenReading failed_reading() {
    const DWORD error = ::GetLastError();
    return {error != 0 ? static_cast<std::uint32_t>(error) : ERROR_GEN_FAILURE, {}};
}

// The integrity level is the last sub-authority of the token's mandatory label.
TokenReading read_token(HANDLE token) {
    DWORD size = 0;
    ::GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    if (size < sizeof(TOKEN_MANDATORY_LABEL))
        return failed_reading();
    // Pointer-sized elements keep the label, which holds a pointer, aligned.
    std::vector<std::uintptr_t> label_buffer((size + sizeof(std::uintptr_t) - 1) / sizeof(std::uintptr_t));
    if (!::GetTokenInformation(token, TokenIntegrityLevel, label_buffer.data(), size, &size))
        return failed_reading();
    const PSID label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(label_buffer.data())->Label.Sid;
    const UCHAR sub_authorities = *::GetSidSubAuthorityCount(label);
    if (sub_authorities == 0)
        return {ERROR_INVALID_SID, {}};
    TokenReading reading;
    reading.rights.integrity_level = *::GetSidSubAuthority(label, sub_authorities - 1u);
    TOKEN_ELEVATION elevation{};
    if (!::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size))
        return failed_reading();
    reading.rights.elevated = elevation.TokenIsElevated != 0;
    return reading;
}

class SystemWin32Input final : public Win32Input {
public:
    void* get_foreground_window() override { return GetForegroundWindow(); }

    std::uint32_t get_window_thread_process_id(void* window, std::uint32_t* process_id) override {
        DWORD owner = *process_id;
        const DWORD thread = GetWindowThreadProcessId(static_cast<HWND>(window), &owner);
        *process_id = owner;
        return thread;
    }

    std::uint32_t get_current_process_id() override { return GetCurrentProcessId(); }

    TokenReading read_process_token(std::uint32_t process_id) override {
        // The limited right is granted across integrity levels; the token itself may still be refused.
        const WindowsHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
        if (!process)
            return failed_reading();
        HANDLE token = nullptr;
        if (!::OpenProcessToken(process.get(), TOKEN_QUERY, &token))
            return failed_reading();
        const WindowsHandle owned_token(token);
        return read_token(token);
    }

    std::uint32_t send_input(std::span<const InputRecord> inputs) override {
        std::vector<INPUT> records(inputs.size());
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            records[i].type = inputs[i].type;
            records[i].ki.wVk = inputs[i].ki.wVk;
            records[i].ki.wScan = inputs[i].ki.wScan;
            records[i].ki.dwFlags = inputs[i].ki.dwFlags;
            records[i].ki.time = inputs[i].ki.time;
            records[i].ki.dwExtraInfo = inputs[i].ki.dwExtraInfo;
        }
        return SendInput(static_cast<UINT>(records.size()), records.data(), static_cast<int>(sizeof(INPUT)));
    }
};

} // namespace

std::unique_ptr<Win32Input> system_win32_input() {
    return std::make_unique<SystemWin32Input>();
}

} // namespace ostrelle
