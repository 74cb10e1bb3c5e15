// The system's description on Windows.
#include "platform/system_description.h"

#include <memory>
#include <type_traits>

#include <windows.h>

namespace ostrelle {
namespace {

struct LibraryDeleter {
    void operator()(HMODULE library) const noexcept { FreeLibrary(library); }
};
using Library = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryDeleter>;

// Through a plain function pointer first: GetProcAddress hands back a generic one.
template <typename Function> Function procedure(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

} // namespace

std::string machine_architecture() {
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
        return "AMD64";
    case PROCESSOR_ARCHITECTURE_ARM64:
        return "ARM64";
    case PROCESSOR_ARCHITECTURE_INTEL:
        return "x86";
    case PROCESSOR_ARCHITECTURE_ARM:
        return "ARM";
    default:
        return "";
    }
}

std::string os_description() {
    // RtlGetVersion tells the true release; GetVersionEx answers what the manifest claims.
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    std::string line = "Windows";
    const Library ntdll(LoadLibraryW(L"ntdll.dll"));
    if (const auto get_version = ntdll ? procedure<GetVersion>(ntdll.get(), "RtlGetVersion") : nullptr) {
        OSVERSIONINFOW version{};
        version.dwOSVersionInfoSize = sizeof version;
        if (get_version(&version) == 0)
            line += "-" + std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) + "." +
                    std::to_string(version.dwBuildNumber);
    }
    if (const std::string architecture = machine_architecture(); !architecture.empty())
        line += "-" + architecture;
    return line;
}

bool windows_send_input_available() {
    const Library user32(LoadLibraryW(L"user32.dll"));
    return user32 && GetProcAddress(user32.get(), "SendInput") != nullptr;
}

} // namespace ostrelle
