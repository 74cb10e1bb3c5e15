#include "app/window_module.h"

#include "errors.h"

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

WindowModule::WindowModule(const std::filesystem::path& file) : library_(std::in_place, file) {
    const auto entry_function = reinterpret_cast<WindowModuleEntryFunction>(library_->symbol(WINDOW_MODULE_ENTRY));
    entry_ = entry_function();
    require_this_build(entry_->build, "The window part", file);
}

} // namespace ostrelle
