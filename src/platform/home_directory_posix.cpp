#include "platform/home_directory.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace ostrelle {

std::filesystem::path home_directory() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return ".";
}

} // namespace ostrelle
