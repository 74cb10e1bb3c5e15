#include "app/diagnostics.h"
#include "app/run.h"
#include "app/window_module.h"
#include "errors.h"
#include "localization/messages.h"
#include "platform/program_directory.h"

#include <cstring>
#include <exception>
#include <iostream>

namespace {

// The report checks the toolkit the window would use, from the window module beside the program.
int diagnostics_mode(const char* output) {
    std::unique_ptr<ostrelle::WindowModule> module;
    try {
        module = ostrelle::WindowModule::load(ostrelle::program_layout().modules, "there is no toolkit to check");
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
        module = ostrelle::WindowModule::load(ostrelle::program_layout().modules,
                                              "start with --no-ui to serve without a window");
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
