// Stands in for a running receiver in the platform tests: takes the lock of the state directory given, serves its
// local channel (answering "stand-in <request>"), says "ready" (or "held elsewhere") and waits to be killed.
#include "platform/local_channel.h"
#include "platform/state_directory_lock.h"

#include <chrono>
#include <exception>
#include <iostream>
#include <thread>

int main(int argc, char** argv) {
    using namespace ostrelle;
    if (argc != 2) {
        std::cerr << "usage: receiver_stand_in STATE_DIR\n";
        return 2;
    }
    try {
        const auto lock = StateDirectoryLock::try_take(argv[1]);
        if (!lock) {
            std::cout << "held elsewhere" << std::endl;
            return 1;
        }
        const LocalChannelServer channel(argv[1], [](const std::string& request) { return "stand-in " + request; });
        std::cout << "ready" << std::endl;
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    } catch (const std::exception& error) {
        std::cerr << "receiver_stand_in: " << error.what() << "\n";
        return 1;
    }
}
