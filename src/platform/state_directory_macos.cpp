#include "platform/state_directory.h"

#include "platform/home_directory.h"

namespace ostrelle {

std::filesystem::path default_state_directory() {
    return home_directory() / "Library/Application Support/Ostrelle Receiver";
}

} // namespace ostrelle
