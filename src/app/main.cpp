#include "app/diagnostics.h"
#include "app/run.h"
#include "app/window_module.h"
#include "errors.h"
#include "localization/messages.h"
#include "platform/program_directory.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string_view>

#ifdef OSTRELLE_WINDOW_LINKED_IN
// Defined by the window part, which is linked into the program (src/app/CMakeLists.txt).
extern "C" const ostrelle::WindowModuleEntry* ostrelle_window_module();
#endif

namespace {

// The window part: linked in, or the module beside the program. When that is missing, the error adds `instead`.
std::unique_ptr<ostrelle::WindowModule> window_part([[maybe_unused]] std::string_view instead) {
#ifdef OSTRELLE_WINDOW_LINKED_IN
    return std::make_unique<ostrelle::WindowModule>(*ostrelle_window_module());
#else
    return ostrelle::WindowModule::load(ostrelle::program_layout().modules, instead);
#endif
}

// The report checks the toolkit the window would use.
int diagnostics_mode(const char* output) {
    std::unique_ptr<ostrelle::WindowModule> module;
    try {
        module = window_part("there is no toolkit to check");
    } catch (const ostrelle::Error& error) {
        std::cerr << "ostrelle-receiver: diagnostics failed: " << error.kind() << ": " << error.what() << "\n";
        return 1;
    }
    const auto toolkit = module->make_diagnostics_toolkit();
    return ostrelle::run_diagnostics(output, *toolkit);
}

// The window module is loaded only when the window is wanted; its window goes before main returns.
int receiver_mode(int argc, const char* const* argv) {
    std::unique_ptr<ostrelle::WindowModule> module;
    std::unique_ptr<ostrelle::WindowMode> window;
    return ostrelle::run_receiver(argc, argv, [&]() -> ostrelle::WindowMode& {
        module = window_part("start with --no-ui to serve without a window");
        window = module->make_window_mode();
        return *window;
    });
}

} // namespace

int main(int argc, char** argv) {
    using namespace ostrelle;
    // The catalogs come first: the command line's help texts are catalog messages.
    try {
        load_catalogs();
    } catch (const std::exception& error) {
        std::cerr << "ostrelle-receiver: " << error.what() << "\n";
        return 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--diagnostics") == 0)
        return diagnostics_mode(argv[2]);
    return receiver_mode(argc - 1, argv + 1);
}
