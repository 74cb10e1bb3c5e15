#include "app/single_receiver.h"

#include "errors.h"
#include "receiver/identity.h"

#include <iostream>
#include <thread>

namespace ostrelle {
namespace {

using Clock = std::chrono::steady_clock;

// The words of the local channel.
constexpr const char* SHOW = "show";
constexpr const char* SHOWN = "shown";
constexpr const char* NO_WINDOW = "no window";

// A receiver that serves answers at once; the server may be held up for up to two seconds by another client.
constexpr auto ANSWER_WAIT = std::chrono::seconds(3);
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(100);

} // namespace

std::optional<StateDirectoryLock> claim_state_directory(const std::filesystem::path& directory) {
    prepare_state_directory(directory);
    return StateDirectoryLock::try_take(directory);
}

LaterStarts::LaterStarts(const std::filesystem::path& directory, ShowRequests* shows) {
    try {
        channel_.emplace(directory, [shows](const std::string& request) -> std::string {
            if (request != SHOW)
                return "unknown request";
            if (!shows)
                return NO_WINDOW;
            shows->request();
            return SHOWN;
        });
    } catch (const OsError& error) {
        std::cerr << "ostrelle-receiver: a later start cannot reach this one: " << error.what() << "\n";
    }
}

WindowClaim claim_for_window(const std::filesystem::path& directory, std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        if (std::optional<StateDirectoryLock> lock = claim_state_directory(directory))
            return {std::move(lock), RunningReceiver::not_answering};
        const std::optional<std::string> answer = ask_local_channel(directory, SHOW, ANSWER_WAIT);
        if (answer == SHOWN)
            return {std::nullopt, RunningReceiver::showed_its_window};
        if (answer == NO_WINDOW)
            return {std::nullopt, RunningReceiver::has_no_window};
        if (Clock::now() >= deadline)
            return {std::nullopt, RunningReceiver::not_answering};
        std::this_thread::sleep_for(RETRY_PAUSE);
    }
}

} // namespace ostrelle
