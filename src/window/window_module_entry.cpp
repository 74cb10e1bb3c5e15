// The entry point of the window module: the only symbol the program looks up in it.
#include "app/window_module.h"
#include "window/diagnostics_toolkit.h"
#include "window/qt_window_mode.h"

namespace ostrelle {
namespace {

constexpr WindowModuleEntry ENTRY = {
    THIS_BUILD,
    []() -> std::unique_ptr<WindowMode> { return std::make_unique<QtWindowMode>(); },
    []() -> std::unique_ptr<DiagnosticsToolkit> { return std::make_unique<QtDiagnosticsToolkit>(); },
};

} // namespace
} // namespace ostrelle

extern "C" OSTRELLE_MODULE_EXPORT const ostrelle::WindowModuleEntry* ostrelle_window_module() {
    return &ostrelle::ENTRY;
}
