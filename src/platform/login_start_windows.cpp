#include "platform/login_start.h"

#include "errors.h"
#include "platform/system_error_text.h"
#include "platform/windows_text.h"

#include <windows.h>

namespace ostrelle {
namespace {

constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Where Task Manager's Startup page keeps the entries the user switched off there (an odd first byte: off).
constexpr const wchar_t* APPROVED_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// An open key of the current user, closed with its owner; empty when it does not exist.
class Key {
public:
    Key(const wchar_t* path, REGSAM access, bool create) {
        const LONG result =
            create ? ::RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, access, nullptr, &key_, nullptr)
                   : ::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, access, &key_);
        if (result == ERROR_FILE_NOT_FOUND && !create) {
            key_ = nullptr;
            return;
        }
        if (result != ERROR_SUCCESS)
            throw OsError("Cannot open the registry key HKEY_CURRENT_USER\\" + utf8_from_utf16(path) + ": " +
                          system_error_text(static_cast<unsigned long>(result)));
    }
    ~Key() {
        if (key_)
            ::RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    explicit operator bool() const { return key_ != nullptr; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

const std::wstring& value_name() {
    static const std::wstring name = utf16_from_utf8(LOGIN_ENTRY_NAME);
    return name;
}

void delete_value(const wchar_t* path) {
    const Key key(path, KEY_SET_VALUE, false);
    if (!key)
        return;
    const LONG result = ::RegDeleteValueW(key.get(), value_name().c_str());
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
        throw OsError("Cannot remove the login start from the registry: " +
                      system_error_text(static_cast<unsigned long>(result)));
}

bool switched_off_in_task_manager() {
    const Key key(APPROVED_KEY, KEY_QUERY_VALUE, false);
    BYTE state[12] = {};
    DWORD size = sizeof state;
    return key &&
           ::RegQueryValueExW(key.get(), value_name().c_str(), nullptr, nullptr, state, &size) == ERROR_SUCCESS &&
           size > 0 && (state[0] & 1) != 0;
}

} // namespace

bool starts_at_login() {
    const Key key(RUN_KEY, KEY_QUERY_VALUE, false);
    return key &&
           ::RegQueryValueExW(key.get(), value_name().c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
           !switched_off_in_task_manager();
}

void start_at_login(const std::vector<std::string>& command) {
    const std::wstring line = windows_command_line(command);
    const Key key(RUN_KEY, KEY_SET_VALUE, true);
    const LONG result =
        ::RegSetValueExW(key.get(), value_name().c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                         static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t)));
    if (result != ERROR_SUCCESS)
        throw OsError("Cannot write the login start into the registry: " +
                      system_error_text(static_cast<unsigned long>(result)));
    delete_value(APPROVED_KEY); // a choice made here again overrides an old one of Task Manager
}

void stop_starting_at_login() {
    delete_value(RUN_KEY);
    delete_value(APPROVED_KEY);
}

} // namespace ostrelle
