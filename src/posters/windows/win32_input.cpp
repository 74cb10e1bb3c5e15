#include "posters/windows/win32_input.h"

#include <vector>

#include <windows.h>

namespace ostrelle {
namespace {

// SendInput is given the size of the whole record, union included, whatever member is filled.
static_assert(sizeof(INPUT) == (sizeof(void*) == 8 ? 40 : 28));
static_assert(KEYBOARD_RECORD == INPUT_KEYBOARD && KEY_UP_EVENT == KEYEVENTF_KEYUP &&
              UNICODE_EVENT == KEYEVENTF_UNICODE);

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
