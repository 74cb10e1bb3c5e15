#pragma once

#include "app/module_build.h"
#include "app/window_part.h"
#include "platform/shared_library.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace ostrelle {

// What the window module offers the program. Its entry function, exported under WINDOW_MODULE_ENTRY, returns it.
struct WindowModuleEntry {
    ModuleBuild build;
    std::unique_ptr<WindowMode> (*make_window_mode)();
    std::unique_ptr<DiagnosticsToolkit> (*make_diagnostics_toolkit)();
};

inline constexpr const char* WINDOW_MODULE_ENTRY = "ostrelle_window_module";
using WindowModuleEntryFunction = const WindowModuleEntry* (*)();

// The file name of the window module, which sits beside the program.
const char* window_module_file();

// The desktop window lives in a module of its own (Qt and its libraries), loaded only when a window or the toolkit
// check is wanted, so that headless starts load no toolkit at all. On Windows the window part is linked into the
// program instead (src/app/CMakeLists.txt says why), and the program makes this from its entry.
class WindowModule {
public:
    // The module from `directory`. When it is not installed there, a RuntimeError that says so and then `instead`,
    // what the user can do without it; an OsError when it is there but cannot be loaded; a RuntimeError when it comes
    // from another version or compiler.
    static std::unique_ptr<WindowModule> load(const std::filesystem::path& directory, std::string_view instead);

    // Loads the module file; the errors as for load.
    explicit WindowModule(const std::filesystem::path& file);
    // The window part linked into the program.
    explicit WindowModule(const WindowModuleEntry& linked_in) : entry_(&linked_in) {}

    std::unique_ptr<WindowMode> make_window_mode() const { return entry_->make_window_mode(); }
    std::unique_ptr<DiagnosticsToolkit> make_diagnostics_toolkit() const { return entry_->make_diagnostics_toolkit(); }

private:
    std::optional<SharedLibrary> library_;
    const WindowModuleEntry* entry_;
};

} // namespace ostrelle
