// Stands in for the window's receive button in the crash tests: the real receiver with the real X11 poster on a
// given display, armed, serving until it is killed. Prints the bound port on its first line, and every status text
// the window would show on standard error, one per line.
//
// usage: armed_receiver STATE_DIR DISPLAY [PORT]   (PORT 0, the default, lets the system choose)
#include "errors.h"
#include "localization/messages.h"
#include "posters/x11/x11_key_poster.h"
#include "receiver/receiver.h"

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    using namespace ostrelle;
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: armed_receiver STATE_DIR DISPLAY [PORT]\n";
        return 2;
    }
    try {
        load_catalogs(OSTRELLE_LOCALES, "en");
        const auto receiver = std::make_unique<Receiver>(argv[1], std::make_unique<X11KeyPoster>(argv[2]),
                                                         argc == 4 ? std::stoi(argv[3]) : 0);
        receiver->start();
        if (!receiver->set_armed(true)) {
            std::cerr << "armed_receiver: the X11 poster cannot type on " << argv[2] << "\n";
            return 1;
        }
        std::cout << receiver->port() << std::endl;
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
