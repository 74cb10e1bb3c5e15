#include "platform/process.h"

#include <windows.h>

#include <memory>

namespace ostrelle {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::wstring wide(const std::string& utf8) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
    return text;
}

// One argument quoted the way the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        result.append(character == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        result.push_back(character);
    }
    result.append(2 * backslashes, L'\\');
    result.push_back(L'"');
    return result;
}

} // namespace

std::optional<ProcessResult> run_process(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return std::nullopt;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inheritable, 0))
        return std::nullopt;
    const Handle reading(read_end);
    Handle writing(write_end);
    // Only the write end goes to the child.
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    std::wstring command_line;
    for (const std::string& argument : arguments)
        command_line += (command_line.empty() ? L"" : L" ") + quoted(wide(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    const std::wstring program = wide(arguments.front());
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &started))
        return std::nullopt;
    const Handle process(started.hProcess);
    const Handle thread(started.hThread);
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
