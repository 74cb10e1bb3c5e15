#include "platform/state_directory.h"

#include "platform/home_directory.h"

#include <cstdlib>

namespace ostrelle {

// The XDG convention: user data under $XDG_DATA_HOME, which must be absolute, else ~/.local/share.
std::filesystem::path default_state_directory() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base =
        data_home && std::filesystem::path(data_home).is_absolute() ? data_home : home_directory() / ".local/share";
    return base / "Ostrelle Receiver";
}

} // namespace ostrelle
