#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ostrelle {

inline constexpr auto UNARMED_NOTICE_INTERVAL = std::chrono::seconds(30);

// Scans that arrive while input is off are told to the person at the computer, who may have forgotten to switch it
// on, naming the phone; at most once every 30 seconds, so that a phone that keeps sending does not bury the desktop
// in notices.
class UnarmedScanNotices {
public:
    using Clock = std::chrono::steady_clock;

    // The text of the notice due at `now` for the phones (by name, oldest first) whose scans found input off since
    // the last call, naming the latest; nothing when there were none or the last notice is less than 30 s old.
    std::optional<std::string> due(const std::vector<std::string>& phones, Clock::time_point now);

private:
    std::optional<Clock::time_point> last_;
};

} // namespace ostrelle
