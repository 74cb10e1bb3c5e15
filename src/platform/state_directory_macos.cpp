#include "platform/state_directory.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace ostrelle {

std::filesystem::path default_state_directory() {
    std::filesystem::path home = ".";
    if (const char* value = std::getenv("HOME"); value && *value)
        home = value;
    else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        home = entry->pw_dir;
    return home / "Library/Application Support/Ostrelle Receiver";
}

} // namespace ostrelle
