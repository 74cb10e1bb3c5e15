#include "platform/state_directory.h"

#include <cstdlib>
#include <string>

namespace ostrelle {

// LOCALAPPDATA counts whenever it is set, even empty (then the folder is relative to the current directory).
std::filesystem::path default_state_directory() {
    if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"))
        return std::filesystem::path(std::wstring(local)) / "Ostrelle Receiver";
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    return std::filesystem::path(profile ? std::wstring(profile) : std::wstring(L".")) / "Ostrelle Receiver";
}

} // namespace ostrelle
