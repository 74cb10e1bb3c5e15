#include "platform/process.h"

#include "platform/windows_handle.h"
#include "platform/windows_text.h"

#include <windows.h>

namespace ostrelle {

std::optional<ProcessResult> run_process(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return std::nullopt;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inheritable, 0))
        return std::nullopt;
    const WindowsHandle reading(read_end);
    WindowsHandle writing(write_end);
    // Only the write end goes to the child.
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    std::wstring command_line = windows_command_line(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    const std::wstring program = utf16_from_utf8(arguments.front());
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &started))
        return std::nullopt;
    const WindowsHandle process(started.hProcess);
    const WindowsHandle thread(started.hThread);
    writing.reset(); // the output ends when the child's copy closes

    ProcessResult result{0, {}};
    char buffer[4096];
    DWORD count = 0;
    while (::ReadFile(read_end, buffer, sizeof buffer, &count, nullptr) && count > 0)
        result.output.append(buffer, count);
    ::WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(started.hProcess, &status);
    result.exit_status = static_cast<int>(status);
    return result;
}

} // namespace ostrelle
