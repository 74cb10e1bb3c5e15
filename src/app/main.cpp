#include "app/diagnostics.h"
#include "app/run.h"
#include "localization/messages.h"
#if defined(OSTRELLE_WITH_WINDOW)
#include "window/diagnostics_toolkit.h"
#include "window/qt_window_mode.h"
#endif

#include <cstring>
#include <exception>
#include <iostream>

namespace {

// The report checks the toolkit the window would use; a build without a window has none to check.
int diagnostics_mode(const char* output) {
#if defined(OSTRELLE_WITH_WINDOW)
    ostrelle::QtDiagnosticsToolkit toolkit;
    return ostrelle::run_diagnostics(output, &toolkit);
#else
    return ostrelle::run_diagnostics(output, nullptr);
#endif
}

// The window when this build has one; otherwise only headless mode runs. Qt goes before main returns.
int receiver_mode(int argc, const char* const* argv) {
#if defined(OSTRELLE_WITH_WINDOW)
    ostrelle::QtWindowMode window;
    return ostrelle::run_receiver(argc, argv, &window);
#else
    return ostrelle::run_receiver(argc, argv, nullptr);
#endif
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
