#include "platform/program_directory.h"

#include "errors.h"

#include <cstdint>
#include <string>

#include <mach-o/dyld.h>

namespace ostrelle {

std::filesystem::path program_path() {
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size); // reports the size needed
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0)
        throw OsError("The path of the program cannot be found");
    buffer.resize(buffer.find('\0') == std::string::npos ? buffer.size() : buffer.find('\0'));
    // Resolve links, as the program may be started through one in bin/.
    return std::filesystem::canonical(buffer);
}

} // namespace ostrelle
