#include "platform/owner_only_files.h"

#include "errors.h"
#include "platform/owner_only_access_windows.h"
#include "platform/system_error_text.h"

#include <windows.h>

#include <aclapi.h>

#include <algorithm>

namespace ostrelle {
namespace {

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

} // namespace

void create_owner_only_file(const std::filesystem::path& path, std::string_view bytes) {
    OwnerOnlyAccess access("Cannot set the mode of " + quoted(path));
    const HANDLE created =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, access.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE)
        throw last_windows_error("Cannot create " + quoted(path));
    WindowsHandle file(created);
    try {
        while (!bytes.empty()) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
            if (!::WriteFile(file.get(), bytes.data(), chunk, &written, nullptr))
                throw last_windows_error("Cannot write " + quoted(path));
            bytes.remove_prefix(written);
        }
        if (!::FlushFileBuffers(file.get()))
            throw last_windows_error("Cannot write " + quoted(path));
    } catch (...) {
        file.reset(); // a file still open cannot be deleted
        ::DeleteFileW(path.c_str());
        throw;
    }
}

void restrict_directory_to_owner(const std::filesystem::path& directory, const std::string& failure) {
    OwnerOnlyAccess access(failure);
    const DWORD error = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(directory.c_str()), SE_FILE_OBJECT,
                                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                                nullptr, nullptr, access.acl(), nullptr);
    if (error != ERROR_SUCCESS)
        throw OsError(failure + ": " + system_error_text(error));
}

} // namespace ostrelle
