#include "platform/program_directory.h"

namespace ostrelle {

std::filesystem::path program_path() {
    // The link resolves through any symlink in bin/, to the folder where the data is installed.
    return std::filesystem::read_symlink("/proc/self/exe");
}

} // namespace ostrelle
