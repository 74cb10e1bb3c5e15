// The system's description on Linux and macOS, from uname.
#include "platform/system_description.h"

#include <vector>

#include <sys/utsname.h>
#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

namespace ostrelle {

std::string machine_architecture() {
    utsname names{};
    if (::uname(&names) != 0)
        return "";
    return names.machine;
}

std::string os_description() {
    utsname names{};
    if (::uname(&names) != 0)
        return "";
    std::vector<std::string> parts{names.sysname, names.release, names.machine};
#if defined(__GLIBC__)
    parts.emplace_back("with-glibc" + std::string(gnu_get_libc_version()));
#endif
    std::string line;
    for (const std::string& part : parts) {
        if (part.empty())
            continue;
        if (!line.empty())
            line += '-';
        line += part;
    }
    return line;
}

} // namespace ostrelle
