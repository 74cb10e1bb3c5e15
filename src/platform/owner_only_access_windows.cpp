#include "platform/owner_only_access_windows.h"

#include "platform/system_error_text.h"

namespace ostrelle {

OsError last_windows_error(const std::string& what) {
    return OsError(what + ": " + system_error_text(::GetLastError()));
}

OwnerOnlyAccess::OwnerOnlyAccess(const std::string& failure) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        throw last_windows_error(failure);
    const WindowsHandle owned_token(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    if (!::GetTokenInformation(token, TokenUser, user_.data(), size, &size))
        throw last_windows_error(failure);
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
    if (!::InitializeAcl(acl(), static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
        !::AddAccessAllowedAce(acl(), ACL_REVISION, GENERIC_ALL, sid) ||
        !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl(), FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        throw last_windows_error(failure);
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
}

} // namespace ostrelle
