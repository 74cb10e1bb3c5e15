#include "app/window_module.h"

#include "errors.h"
#include "version.h"

#include <cstring>
#include <system_error>

namespace ostrelle {

const char* window_module_file() {
    return OSTRELLE_WINDOW_MODULE_FILE;
}

std::unique_ptr<WindowModule> WindowModule::load(const std::filesystem::path& directory, std::string_view instead) {
    const std::filesystem::path file = directory / window_module_file();
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        throw RuntimeError(
            std::string("the window part is not installed (") + window_module_file() +
            " beside the program; on Debian the package ostrelle-receiver-window): " + std::string(instead));
    return std::make_unique<WindowModule>(file);
}

WindowModule::WindowModule(const std::filesystem::path& file) : library_(file) {
    const auto entry_function = reinterpret_cast<WindowModuleEntryFunction>(library_.symbol(WINDOW_MODULE_ENTRY));
    entry_ = entry_function();
    if (std::strcmp(entry_->version, VERSION) != 0 || std::strcmp(entry_->compiler, WINDOW_MODULE_COMPILER) != 0)
        throw RuntimeError("The window part " + file.string() + " belongs to another build (" + entry_->version + ", " +
                           entry_->compiler + "); install the one of this version");
}

} // namespace ostrelle
