#include "app/run.h"

#include "app/command_line.h"
#include "app/host.h"
#include "app/platform_poster.h"
#include "errors.h"
#include "platform/stop_requests.h"
#include "receiver/ipv4.h"
#include "receiver/pairing_uri.h"
#include "receiver/receiver.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <variant>

namespace ostrelle {
namespace {

std::string settle_host(const std::string& requested) {
    std::string host = requested.empty() ? local_ip() : requested;
    if (!parse_dotted_ipv4(host))
        throw ValueError("Not an IPv4 address: '" + host + "'");
    return host;
}

void serve_headless(Receiver& receiver, const std::string& host, StopRequests& stops) {
    std::cout << pairing_uri(host, receiver.port(), receiver.fingerprint(), receiver.token()) << std::endl;
    stops.wait();
}

void report_startup_failure(WindowMode& window, const Error& error) {
    // The box shows the desktop text only; the error itself still reaches standard error for whoever looks.
    std::cerr << "ostrelle-receiver: " << error.kind() << ": " << error.what() << "\n";
    try {
        window.show_startup_error();
    } catch (const std::exception& failure) {
        std::cerr << "ostrelle-receiver: cannot show the start-up error: " << failure.what() << "\n";
    }
}

int run_headless(const Options& options) {
    // Ctrl+C and a service manager's SIGTERM both end the headless loop quietly.
    StopRequests stops;
    try {
        Receiver receiver(options.state_dir, make_platform_poster(), options.port);
        receiver.ui_events().stop_keeping(); // nothing shows status texts without a window
        const std::string host = settle_host(options.host);
        receiver.start();
        serve_headless(receiver, host, stops);
        return 0;
    } catch (const Error& error) {
        std::cerr << "ostrelle-receiver: " << error.kind() << ": " << error.what() << "\n";
    } catch (const std::exception& error) {
        std::cerr << "ostrelle-receiver: " << error.what() << "\n";
    }
    return 1;
}

// Start-up failures of the three expected kinds show the error box; the exit status still tells the failure.
int run_windowed(const Options& options, WindowMode& window) {
    // Before the toolkit starts any thread of its own; an interrupt then closes the window as the user would.
    StopRequests stops;
    try {
        window.check_display();
    } catch (const std::exception& error) {
        std::cerr << "ostrelle-receiver: " << error.what() << "\n";
        return 1;
    }
    try {
        Receiver receiver(options.state_dir, make_platform_poster(), options.port);
        const std::string host = settle_host(options.host);
        receiver.start();
        window.run(receiver, host, stops);
        return 0;
    } catch (const ValueError& error) {
        report_startup_failure(window, error);
    } catch (const OsError& error) {
        report_startup_failure(window, error);
    } catch (const RuntimeError& error) {
        report_startup_failure(window, error);
    } catch (const Error& error) {
        std::cerr << "ostrelle-receiver: " << error.kind() << ": " << error.what() << "\n";
    } catch (const std::exception& error) {
        std::cerr << "ostrelle-receiver: " << error.what() << "\n";
    }
    return 1;
}

} // namespace

int run_receiver(int argc, const char* const* argv, WindowMode* window) {
    const CommandLine command_line = parse_command_line(argc, argv, std::cout, std::cerr);
    if (const int* status = std::get_if<int>(&command_line))
        return *status;
    const Options& options = std::get<Options>(command_line);
    if (options.no_ui)
        return run_headless(options);
    if (!window) {
        std::cerr << "ostrelle-receiver: this build has no window; use --no-ui\n";
        return 1;
    }
    return run_windowed(options, *window);
}

} // namespace ostrelle
