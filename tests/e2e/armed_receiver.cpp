// Stands in for the window's receive button in the end-to-end tests: the real receiver with the real X11 poster on a
// given display (or the Wayland poster on a compositor's socket given as wayland:SOCKET), armed, serving until it is
// killed. Prints the bound port on its first line and a pairing URI on its second (its address only a label: the
// client is told to connect to 127.0.0.1), and every status
// text the window would show on standard error, one per line.
//
// usage: armed_receiver STATE_DIR DISPLAY [PORT [SUFFIX]]   (PORT 0, the default, lets the system choose; SUFFIX is
//        none, the default, enter or tab)
#include "errors.h"
#include "localization/messages.h"
#include "posters/x11/x11_key_poster.h"
#include "receiver/pairing_uri.h"
#include "receiver/receiver.h"
#if defined(OSTRELLE_WITH_WAYLAND)
#include "posters/wayland/wayland_key_poster.h"
#endif

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

// A private address as a pairing code must hold; nothing connects to it.
constexpr const char* PAIRING_HOST = "10.0.0.7";

int main(int argc, char** argv) {
    using namespace ostrelle;
    if (argc < 3 || argc > 5) {
        std::cerr << "usage: armed_receiver STATE_DIR DISPLAY [PORT [SUFFIX]]\n";
        return 2;
    }
    try {
        load_catalogs(OSTRELLE_LOCALES, "en");
        const std::string display = argv[2];
        std::unique_ptr<Injector> poster;
        const OwnWindow no_window; // this stand-in receiver has no window
#if defined(OSTRELLE_WITH_WAYLAND)
        if (display.starts_with("wayland:"))
            poster = std::make_unique<WaylandKeyPoster>(no_window, display.substr(8));
#endif
        if (!poster)
            poster = std::make_unique<X11KeyPoster>(display);
        const auto receiver =
            std::make_unique<Receiver>(argv[1], std::move(poster), argc >= 4 ? std::stoi(argv[3]) : 0);
        const std::string suffix = argc == 5 ? argv[4] : "none";
        receiver->set_suffix(suffix == "enter" ? Suffix::enter : suffix == "tab" ? Suffix::tab : Suffix::none);
        receiver->start();
        if (!receiver->set_armed(true)) {
            std::cerr << "armed_receiver: the poster cannot type on " << display << "\n";
            return 1;
        }
        std::cout << receiver->port() << "\n"
                  << pairing_uri(PAIRING_HOST, receiver->port(), receiver->fingerprint(), receiver->token())
                  << std::endl;
        for (;;) {
            while (const auto text = receiver->ui_events().take())
                std::cerr << *text << std::endl;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    } catch (const Error& error) {
        std::cerr << "armed_receiver: " << error.kind() << ": " << error.what() << "\n";
    } catch (const std::exception& error) {
        std::cerr << "armed_receiver: " << error.what() << "\n";
    }
    return 1;
}
