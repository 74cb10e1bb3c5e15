#include "app/run.h"

#include "app/command_line.h"
#include "app/host.h"
#include "app/login_command.h"
#include "app/platform_poster.h"
#include "app/single_receiver.h"
#include "app/terminal_qr.h"
#include "errors.h"
#include "localization/message_ids.h"
#include "localization/messages.h"
#include "platform/program_directory.h"
#include "platform/stop_requests.h"
#include "platform/terminal.h"
#include "receiver/ipv4.h"
#include "receiver/pairing_code.h"
#include "receiver/pairing_uri.h"
#include "receiver/receiver.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <variant>

namespace ostrelle {
namespace {

// How long a later start in window mode waits for a receiver that holds the lock but does not answer yet (it may
// still be starting, or about to end).
constexpr auto RUNNING_RECEIVER_PATIENCE = std::chrono::seconds(10);

// The state directory as the user can find it, whatever the current directory.
std::string shown_directory(const std::filesystem::path& directory) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(directory, error);
    return (error ? directory : absolute).string();
}

std::string already_running(const std::filesystem::path& directory) {
    return t(messages::ALREADY_RUNNING, {{"directory", shown_directory(directory)}});
}

std::string settle_host(const std::string& requested) {
    std::string host = requested.empty() ? local_ip() : requested;
    require_dotted_ipv4(host);
    return host;
}

// On a computer with several networks the phone may need another address than the one in the code.
void list_addresses(const std::string& host) {
    const std::vector<InterfaceAddress> choices = usable_addresses(interface_addresses(), host);
    if (choices.empty())
        return;
    std::cerr << "ostrelle-receiver: addresses of this computer (--host ADDRESS pairs on another one):\n";
    for (const InterfaceAddress& choice : choices)
        std::cerr << "  " << choice.address << "  " << choice.interface << "\n";
    std::cerr.flush();
}

// Standard output carries the URI line alone, for scripts; the code for a person goes to standard error.
void serve_headless(Receiver& receiver, const std::string& host, bool draw_qr, StopRequests& stops) {
    const std::string uri = pairing_uri(host, receiver.port(), receiver.fingerprint(), receiver.token());
    std::cout << uri << std::endl;
    list_addresses(host);
    if (draw_qr || standard_error_is_terminal())
        std::cerr << terminal_qr(pairing_qr_code(uri)) << std::flush;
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
        const std::optional<StateDirectoryLock> lock = claim_state_directory(options.state_dir);
        if (!lock) {
            std::cerr << "ostrelle-receiver: " << already_running(options.state_dir) << "\n";
            return 1;
        }
        const OwnWindow no_window; // never active: headless, the receiver has none
        Receiver receiver(options.state_dir, make_platform_poster(options.state_dir, no_window), options.port);
        receiver.ui_events().stop_keeping(); // nothing shows status texts or notifications without a window
        receiver.scans().stop_keeping();
        const std::string host = settle_host(options.host);
        receiver.start();
        const LaterStarts later_starts(options.state_dir, nullptr);
        serve_headless(receiver, host, options.qr, stops);
        return 0;
    } catch (const Error& error) {
        std::cerr << "ostrelle-receiver: " << error.kind() << ": " << error.what() << "\n";
    } catch (const std::exception& error) {
        std::cerr << "ostrelle-receiver: " << error.what() << "\n";
    }
    return 1;
}

// A later start ends once the receiver that holds the lock has brought its window to the front; a box says why when
// that receiver has no window or does not answer.
int leave_to_running_receiver(const Options& options, WindowMode& window, RunningReceiver running) {
    if (running == RunningReceiver::showed_its_window) {
        std::cerr << "ostrelle-receiver: already running for " << shown_directory(options.state_dir)
                  << "; its window was brought to the front\n";
        return 0;
    }
    const std::string text = already_running(options.state_dir);
    std::cerr << "ostrelle-receiver: " << text << "\n";
    try {
        window.show_message(text);
    } catch (const std::exception& failure) {
        std::cerr << "ostrelle-receiver: cannot show the message: " << failure.what() << "\n";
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
        const WindowClaim claim = claim_for_window(options.state_dir, RUNNING_RECEIVER_PATIENCE);
        if (!claim.lock)
            return leave_to_running_receiver(options, window, claim.running);
        OwnWindow own_window; // before the receiver, whose poster reads it
        Receiver receiver(options.state_dir, make_platform_poster(options.state_dir, own_window), options.port);
        const std::string host = settle_host(options.host);
        receiver.start();
        ShowRequests shows;
        const LaterStarts later_starts(options.state_dir, &shows);
        const WindowStart start{host, usable_addresses(interface_addresses(), host), options.minimized,
                                login_command(options, program_path())};
        window.run(receiver, start, own_window, stops, shows);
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

int run_receiver(int argc, const char* const* argv, const WindowLoader& load_window) {
    const CommandLine command_line = parse_command_line(argc, argv, std::cout, std::cerr);
    if (const int* status = std::get_if<int>(&command_line))
        return *status;
    const Options& options = std::get<Options>(command_line);
    if (options.no_ui)
        return run_headless(options);
    WindowMode* window = nullptr;
    try {
        window = &load_window();
    } catch (const Error& error) {
        std::cerr << "ostrelle-receiver: " << error.kind() << ": " << error.what() << "\n";
        return 1;
    }
    return run_windowed(options, *window);
}

} // namespace ostrelle
