#pragma once

// Helpers of the Windows implementations; only they include this.
#include "errors.h"
#include "platform/windows_handle.h"

#include <windows.h>

#include <string>
#include <vector>

namespace ostrelle {

// An OsError "<what>: <the system's reason for GetLastError()>".
OsError last_windows_error(const std::string& what);

// An access list with one entry: full control for the user this process runs as. Marked protected, so that nothing
// is inherited from the folder above. `failure` begins the OsError when it cannot be made.
class OwnerOnlyAccess {
public:
    explicit OwnerOnlyAccess(const std::string& failure);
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

} // namespace ostrelle
