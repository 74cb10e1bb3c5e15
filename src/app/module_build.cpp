#include "app/module_build.h"

#include "errors.h"

#include <cstring>

namespace ostrelle {

void require_this_build(const ModuleBuild& module, std::string_view part, const std::filesystem::path& file) {
    if (std::strcmp(module.version, THIS_BUILD.version) != 0 || std::strcmp(module.compiler, THIS_BUILD.compiler) != 0)
        throw RuntimeError(std::string(part) + " " + file.string() + " belongs to another build (" + module.version +
                           ", " + module.compiler + "); install the one of this version");
}

} // namespace ostrelle
