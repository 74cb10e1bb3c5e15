#include "platform/child_process.h"

#include "platform/system_error_text.h"
#include "platform/windows_text.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <stdexcept>
#include <thread>

namespace ostrelle {
namespace {

void close_handle(HANDLE& handle) {
    if (handle)
        ::CloseHandle(handle);
    handle = nullptr;
}

// A pipe whose one end the child inherits; the other stays with this process alone.
void open_pipe(HANDLE& parent_end, HANDLE& child_end, bool child_reads) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inheritable, 0))
        throw std::runtime_error("pipe failed: " + system_error_text(::GetLastError()));
    parent_end = child_reads ? write_end : read_end;
    child_end = child_reads ? read_end : write_end;
    ::SetHandleInformation(parent_end, HANDLE_FLAG_INHERIT, 0);
}

// What the pipe holds now, without waiting; false once the writer has gone and nothing is left.
bool read_available(HANDLE pipe, std::string& into) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
        return false;
    while (available > 0) {
        char buffer[4096];
        DWORD count = 0;
        if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &count, nullptr))
            return false;
        into.append(buffer, count);
        available -= count;
    }
    return true;
}

// This process's environment as a block of "name=value" strings, with the changes applied.
std::wstring environment_block(const std::map<std::string, std::string>& changes) {
    std::map<std::wstring, std::wstring> variables;
    if (wchar_t* strings = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
            const std::wstring text = entry;
            const std::size_t equals = text.find(L'=', 1); // names of drive variables start with '='
            variables[text.substr(0, equals)] = equals == std::wstring::npos ? L"" : text.substr(equals + 1);
        }
        ::FreeEnvironmentStringsW(strings);
    }
    for (const auto& [name, value] : changes)
        variables[utf16_from_utf8(name)] = utf16_from_utf8(value);
    std::wstring block;
    for (const auto& [name, value] : variables)
        block += name + L"=" + value + L'\0';
    block += L'\0';
    return block;
}

} // namespace

struct ChildProcess::Pipes {
    PROCESS_INFORMATION process{};
    HANDLE out = nullptr;
    HANDLE err = nullptr;
    HANDLE in = nullptr;
};

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, bool with_stdin)
    : pipes_(std::make_unique<Pipes>()) {
    HANDLE child_out = nullptr;
    HANDLE child_err = nullptr;
    HANDLE child_in = nullptr;
    open_pipe(pipes_->out, child_out, false);
    open_pipe(pipes_->err, child_err, false);
    open_pipe(pipes_->in, child_in, true);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = child_out;
    startup.hStdError = child_err;
    startup.hStdInput = child_in;
    std::wstring command_line = windows_command_line(arguments);
    std::wstring block = environment_block(environment);
    // A process group of its own, so that a Ctrl+Break reaches the child alone.
    const BOOL started = ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, block.data(), nullptr,
                                          &startup, &pipes_->process);
    const DWORD error = ::GetLastError();
    close_handle(child_out);
    close_handle(child_err);
    close_handle(child_in);
    if (!with_stdin)
        close_handle(pipes_->in);
    if (!started) {
        close_handle(pipes_->out);
        close_handle(pipes_->err);
        close_handle(pipes_->in);
        throw std::runtime_error("cannot start " + arguments.front() + ": " + system_error_text(error));
    }
}

ChildProcess::~ChildProcess() {
    if (!status_ && pipes_->process.hProcess) {
        ::TerminateProcess(pipes_->process.hProcess, 1);
        ::WaitForSingleObject(pipes_->process.hProcess, INFINITE);
    }
    close_handle(pipes_->process.hProcess);
    close_handle(pipes_->process.hThread);
    close_handle(pipes_->out);
    close_handle(pipes_->err);
    close_handle(pipes_->in);
}

// Anonymous pipes cannot be waited on with a time-out: look at them every few milliseconds instead.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto line = take_line())
            return line;
        const std::size_t before = out_buffer_.size();
        if (!read_available(pipes_->out, out_buffer_))
            return std::nullopt;
        if (out_buffer_.size() == before) {
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void ChildProcess::write_stdin(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD count = 0;
        if (!::WriteFile(pipes_->in, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &count, nullptr) ||
            count == 0)
            throw std::runtime_error("write to child failed");
        done += count;
    }
}

void ChildProcess::close_stdin() {
    close_handle(pipes_->in);
}

void ChildProcess::send(ChildSignal signal) {
    if (signal == ChildSignal::kill)
        ::TerminateProcess(pipes_->process.hProcess, 1);
    else
        ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pipes_->process.dwProcessId);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (!status_) {
        if (::WaitForSingleObject(pipes_->process.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(pipes_->process.hProcess, &code);
        status_ = static_cast<int>(code);
    }
    return status_;
}

std::string ChildProcess::standard_error() {
    std::string text;
    read_available(pipes_->err, text);
    return text;
}

std::string ChildProcess::remaining_output() {
    std::string text = std::move(out_buffer_);
    out_buffer_.clear();
    read_available(pipes_->out, text);
    return text;
}

long ChildProcess::pid() const {
    return static_cast<long>(pipes_->process.dwProcessId);
}

} // namespace ostrelle
