// A receiver with a recording poster in a process of its own, for tests that change that process (its limit of
// open descriptors). Prints the bound port on its first line, then every status text, one per line, until it is
// killed.
//
// usage: status_receiver STATE_DIR
#include "errors.h"
#include "localization/messages.h"
#include "receiver/receiver.h"
#include "support/recording_poster.h"

#include <chrono>
#include <iostream>
#include <thread>

int main(int argc, char** argv) {
    using namespace ostrelle;
    if (argc != 2) {
        std::cerr << "usage: status_receiver STATE_DIR\n";
        return 2;
    }
    try {
        load_catalogs(OSTRELLE_LOCALES, "en");
        Receiver receiver(argv[1], std::make_unique<testing::RecordingPoster>(std::make_shared<testing::PosterLog>()),
                          0);
        receiver.start();
        std::cout << receiver.port() << std::endl;
        for (;;) {
            while (const auto text = receiver.ui_events().take())
                std::cout << *text << std::endl;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    } catch (const std::exception& error) {
        std::cerr << "status_receiver: " << error.what() << "\n";
    }
    return 1;
}
