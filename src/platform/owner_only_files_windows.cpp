#include "platform/owner_only_files.h"

#include "errors.h"
#include "platform/system_error_text.h"
#include "platform/windows_handle.h"

#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <vector>

namespace ostrelle {
namespace {

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

OsError last_error(const std::string& what) {
    return OsError(what + ": " + system_error_text(::GetLastError()));
}

// An access list with one entry: full control for the user this process runs as. Marked protected, so that nothing
// is inherited from the folder above.
class OwnerOnlyAccess {
public:
    explicit OwnerOnlyAccess(const std::string& failure) {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
            throw last_error(failure);
        const WindowsHandle owned_token(token);
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        user_.resize(size);
        if (!::GetTokenInformation(token, TokenUser, user_.data(), size, &size))
            throw last_error(failure);
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
        acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
        if (!::InitializeAcl(acl(), static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
            !::AddAccessAllowedAce(acl(), ACL_REVISION, GENERIC_ALL, sid) ||
            !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
            !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl(), FALSE) ||
            !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
            throw last_error(failure);
        attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    }
    OwnerOnlyAccess(const OwnerOnlyAccess&) = delete;
    OwnerOnlyAccess& operator=(const OwnerOnlyAccess&) = delete;

    PACL acl() { return reinterpret_cast<PACL>(acl_.data()); }
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    std::vector<unsigned char> user_;
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

} // namespace

void create_owner_only_file(const std::filesystem::path& path, std::string_view bytes) {
    OwnerOnlyAccess access("Cannot set the mode of " + quoted(path));
    const HANDLE created =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, access.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE)
        throw last_error("Cannot create " + quoted(path));
    WindowsHandle file(created);
    try {
        while (!bytes.empty()) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
            if (!::WriteFile(file.get(), bytes.data(), chunk, &written, nullptr))
                throw last_error("Cannot write " + quoted(path));
            bytes.remove_prefix(written);
        }
        if (!::FlushFileBuffers(file.get()))
            throw last_error("Cannot write " + quoted(path));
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
