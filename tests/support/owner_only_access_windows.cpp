#include "support/owner_only_access.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

namespace ostrelle::testing {
namespace {

struct LocalFree {
    void operator()(void* memory) const { ::LocalFree(memory); }
};

// The SID of the user this process runs as.
std::vector<unsigned char> current_user() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool read = ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
    ::CloseHandle(token);
    if (!read)
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const auto* bytes = static_cast<const unsigned char*>(sid);
    return {bytes, bytes + ::GetLengthSid(sid)};
}

std::string sid_text(PSID sid) {
    char* text = nullptr;
    if (!::ConvertSidToStringSidA(sid, &text))
        return "an unreadable SID";
    const std::unique_ptr<char, LocalFree> owned(text);
    return text;
}

bool is_local_system(PSID sid) {
    SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
    PSID system = nullptr;
    if (!::AllocateAndInitializeSid(&nt_authority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system))
        return false;
    const bool equal = ::EqualSid(sid, system);
    ::FreeSid(system);
    return equal;
}

} // namespace

bool under_wine() {
    // Wine's own export, the way its documentation tells programs to recognise it.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

std::string owner_only_fault(const std::filesystem::path& path) {
    const bool wine = under_wine();
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                                nullptr, &acl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS)
        return "GetNamedSecurityInfo failed with " + std::to_string(error);
    const std::unique_ptr<void, LocalFree> owned(descriptor);
    if (!acl)
        return "no access list: everyone has full access";
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!::GetSecurityDescriptorControl(descriptor, &control, &revision))
        return "no control flags";
    std::string fault;
    if (!(control & SE_DACL_PROTECTED) && !wine)
        fault += "inheritance from the folder above is not cut; ";
    std::vector<unsigned char> user = current_user();
    if (user.empty())
        return "the current user is unknown";
    bool user_can_read_and_write = false;
    for (DWORD index = 0; index < acl->AceCount; ++index) {
        ACE_HEADER* header = nullptr;
        if (!::GetAce(acl, index, reinterpret_cast<void**>(&header)))
            return "an unreadable entry";
        if (header->AceFlags & INHERITED_ACE)
            fault += "entry " + std::to_string(index) + " is inherited; ";
        if (header->AceType == ACCESS_DENIED_ACE_TYPE)
            continue; // denying takes nothing away from owner-only
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            fault += "entry " + std::to_string(index) + " is of type " + std::to_string(header->AceType) + "; ";
            continue;
        }
        const auto* allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (wine && is_local_system(sid))
            continue;
        if (!::EqualSid(sid, user.data())) {
            fault += "access is granted to " + sid_text(sid) + "; ";
            continue;
        }
        const ACCESS_MASK needed = FILE_GENERIC_READ | FILE_GENERIC_WRITE;
        user_can_read_and_write |= (allowed->Mask & GENERIC_ALL) || (allowed->Mask & needed) == needed;
    }
    if (!user_can_read_and_write)
        fault += "the current user may not read and write; ";
    return fault;
}

} // namespace ostrelle::testing
