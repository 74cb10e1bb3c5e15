// Types into a real Win32 EDIT control through the real WindowsKeyPoster and SendInput, then reads the control back.
// The program starts itself a second time as the application that owns the control, because the poster refuses
// windows of its own process; that refusal is checked first, with the program's own window in front.
// Prints each failure and exits non-zero on any.

#include "errors.h"
#include "posters/windows/win32_input.h"
#include "posters/windows/windows_key_poster.h"
#include "text/utf8.h"

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

using namespace ostrelle;

namespace {

// Accented letters, CJK, and an emoji outside the Basic Multilingual Plane (two UTF-16 units).
constexpr std::string_view TEXT = "Grüße, café Ærø – 東京の漢字 😀 ok";

constexpr DWORD TARGET_TIMEOUT_MS = 30000;
constexpr int FIRST_EDIT = 1;
constexpr int SECOND_EDIT = 2;

std::string to_utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::string window_text(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return to_utf8(text);
}

// Handles the messages that are waiting, without blocking.
void pump_messages(HWND dialog) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (dialog == nullptr || !IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

// Pumps messages until `done` holds or the time is up; whether it held.
template <typename Condition> bool pump_until(HWND dialog, DWORD timeout_ms, Condition done) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    while (!done()) {
        if (GetTickCount64() > deadline)
            return false;
        pump_messages(dialog);
        Sleep(10);
    }
    return true;
}

// Line breaks and backslashes as C escapes, so that one report line holds any text.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

void write_out(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// A top-level window holding two EDIT controls, the first focused and the window in front.
struct EditWindow {
    HWND frame = nullptr;
    HWND first = nullptr;
    HWND second = nullptr;
};

// Set by the window procedure once the suffix's effect shows: a line break in the first control, or the focus on
// the second.
bool suffix_seen = false;
bool multiline_target = false;

LRESULT CALLBACK frame_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND) {
        const int control = LOWORD(wparam);
        const int notification = HIWORD(wparam);
        if (multiline_target && control == FIRST_EDIT && notification == EN_CHANGE) {
            const std::string text = window_text(reinterpret_cast<HWND>(lparam));
            suffix_seen = suffix_seen || text.ends_with("\r\n");
        }
        if (control == SECOND_EDIT && notification == EN_SETFOCUS)
            suffix_seen = true;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

EditWindow open_edit_window(bool multiline) {
    WNDCLASSW frame_class{};
    frame_class.lpfnWndProc = frame_procedure;
    frame_class.hInstance = GetModuleHandleW(nullptr);
    frame_class.lpszClassName = L"OstrelleTypingCheck";
    frame_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&frame_class);

    EditWindow window;
    window.frame = CreateWindowExW(WS_EX_CONTROLPARENT, frame_class.lpszClassName, L"Typing check",
                                   WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 480, 260, nullptr, nullptr,
                                   frame_class.hInstance, nullptr);
    const DWORD first_style = multiline ? ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL : ES_AUTOHSCROLL;
    const DWORD common = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP;
    window.first =
        CreateWindowExW(0, L"EDIT", L"", common | first_style, 10, 10, 440, 100, window.frame,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(FIRST_EDIT)), frame_class.hInstance, nullptr);
    window.second =
        CreateWindowExW(0, L"EDIT", L"", common | ES_AUTOHSCROLL, 10, 120, 440, 30, window.frame,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(SECOND_EDIT)), frame_class.hInstance, nullptr);
    ShowWindow(window.frame, SW_SHOW);
    SetForegroundWindow(window.frame);
    SetFocus(window.first);
    return window;
}

bool in_front(const EditWindow& window) {
    return GetForegroundWindow() == window.frame && GetFocus() == window.first;
}

// The application typed into: says "ready" once its first control has the keyboard, waits for the suffix's effect
// (or the time-out), then reports the first control's text and which control has the focus.
int run_target(bool multiline) {
    multiline_target = multiline;
    const EditWindow window = open_edit_window(multiline);
    if (!pump_until(nullptr, 10000, [&] { return in_front(window); })) {
        write_out("error: the edit window did not come to the front\n");
        return 2;
    }
    write_out("ready\n");
    // Tab moves the focus only where the dialog manager sees the keys; Enter must reach the multiline control.
    HWND dialog = multiline ? nullptr : window.frame;
    pump_until(dialog, TARGET_TIMEOUT_MS, [] { return suffix_seen; });
    // Anything typed after the suffix would show now too.
    pump_until(dialog, 300, [] { return false; });
    const HWND focus = GetFocus();
    write_out("text: " + escaped(window_text(window.first)) + "\n");
    write_out(std::string("focus: ") +
              (focus == window.first    ? "first"
               : focus == window.second ? "second"
                                        : "other") +
              "\n");
    return 0;
}

int failures = 0;

void fail(const std::string& what) {
    ++failures;
    std::cout << "FAILED " << what << std::endl;
}

// The driver's own window in front: ready() and post() must refuse, and nothing reaches the window.
void check_own_window_refused() {
    const EditWindow window = open_edit_window(false);
    if (!pump_until(nullptr, 10000, [&] { return in_front(window); })) {
        fail("own window: it did not come to the front");
        return;
    }
    WindowsKeyPoster poster(system_win32_input());
    try {
        poster.ready();
        fail("own window: ready() accepted the receiver's own window");
    } catch (const RuntimeError&) {
    }
    try {
        poster.post(decode_code_points(TEXT), Suffix::enter);
        fail("own window: post() typed into the receiver's own window");
    } catch (const RuntimeError&) {
    }
    pump_until(nullptr, 500, [] { return false; });
    if (const std::string text = window_text(window.first); !text.empty())
        fail("own window: the control received \"" + text + "\"");
    DestroyWindow(window.frame);
    pump_messages(nullptr);
}

// A started copy of this program with its standard output on a pipe.
class Target {
public:
    explicit Target(const std::wstring& mode) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE write_end = nullptr;
        CreatePipe(&read_end_, &write_end, &inherit, 0);
        SetHandleInformation(read_end_, HANDLE_FLAG_INHERIT, 0);
        std::wstring path(MAX_PATH, L'\0');
        path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
        std::wstring command = L"\"" + path + L"\" --target " + mode;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write_end;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        started_ = CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                  &process_) != 0;
        CloseHandle(write_end);
    }
    ~Target() {
        if (started_) {
            if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(process_.hProcess, 1);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        CloseHandle(read_end_);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    bool started() const { return started_; }

    // The next line of output, or empty at its end. The target always ends within its own time-outs.
    std::optional<std::string> read_line() {
        while (true) {
            if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            char chunk[512];
            DWORD got = 0;
            if (!ReadFile(read_end_, chunk, sizeof(chunk), &got, nullptr) || got == 0)
                return std::nullopt;
            buffer_.append(chunk, got);
        }
    }

private:
    HANDLE read_end_ = nullptr;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
    std::string buffer_;
};

struct TypingCase {
    const char* name;
    Suffix suffix;
    std::wstring mode;
    std::string expected_text;
    std::string expected_focus;
};

void check_typing(const TypingCase& c) {
    Target target(c.mode);
    if (!target.started()) {
        fail(std::string(c.name) + ": could not start the target program");
        return;
    }
    const std::optional<std::string> first_line = target.read_line();
    if (first_line != "ready") {
        fail(std::string(c.name) + ": target not ready: " + first_line.value_or("(no output)"));
        return;
    }
    WindowsKeyPoster poster(system_win32_input());
    try {
        poster.post(decode_code_points(TEXT), c.suffix);
    } catch (const Error& error) {
        fail(std::string(c.name) + ": post() failed: " + error.what());
        return;
    }
    const std::string text_line = target.read_line().value_or("");
    const std::string focus_line = target.read_line().value_or("");
    const std::string expected = escaped(c.expected_text);
    if (text_line != "text: " + expected)
        fail(std::string(c.name) + ": the control holds \"" + text_line.substr(text_line.find(' ') + 1) +
             "\", expected \"" + expected + "\"");
    if (focus_line != "focus: " + c.expected_focus)
        fail(std::string(c.name) + ": " + focus_line + ", expected " + c.expected_focus);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "--target")
        return run_target(arguments[1] == "enter");

    check_own_window_refused();
    const std::vector<TypingCase> cases = {
        {"enter", Suffix::enter, L"enter", std::string(TEXT) + "\r\n", "first"},
        {"tab", Suffix::tab, L"tab", std::string(TEXT), "second"},
    };
    for (const TypingCase& c : cases)
        check_typing(c);
    std::cout << (failures == 0 ? "all typed exactly" : std::to_string(failures) + " failed") << std::endl;
    return failures == 0 ? 0 : 1;
}
