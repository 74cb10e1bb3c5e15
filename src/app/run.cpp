#include "app/run.h"

#include "app/command_line.h"
#include "app/host.h"
#include "app/platform_poster.h"
#include "errors.h"
#include "receiver/ipv4.h"
#include "receiver/pairing_uri.h"
#include "receiver/receiver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

// Ctrl+C and a service manager's SIGTERM both end the headless loop quietly. The signals are blocked in every
// thread (threads inherit the mask) and collected here, once a second.
sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

void serve_headless(Receiver& receiver, const std::string& host) {
    const sigset_t signals = stop_signals();
    std::cout << pairing_uri(host, receiver.port, receiver.fingerprint, receiver.token) << std::endl;
    const timespec second{1, 0};
    while (sigtimedwait(&signals, nullptr, &second) < 0) {
    }
}

// Closes the receiver on every way out of the start.
class ReceiverCloser {
public:
    ~ReceiverCloser() {
        if (receiver)
            receiver->close();
    }
    std::shared_ptr<Receiver> receiver;
};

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
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ReceiverCloser closer;
    try {
        closer.receiver = Receiver::create(options.state_dir, make_platform_poster(options.state_dir), options.port);
        closer.receiver->ui_events.stop_keeping(); // nothing shows status texts without a window
        const std::string host = settle_host(options.host);
        closer.receiver->start();
        serve_headless(*closer.receiver, host);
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
    ReceiverCloser closer;
    try {
        window.check_display();
    } catch (const std::exception& error) {
        std::cerr << "ostrelle-receiver: " << error.what() << "\n";
        return 1;
    }
    try {
        closer.receiver = Receiver::create(options.state_dir, make_platform_poster(options.state_dir), options.port);
        const std::string host = settle_host(options.host);
        closer.receiver->start();
        window.run(*closer.receiver, host);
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

void exit_process(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace ostrelle
