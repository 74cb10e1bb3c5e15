#pragma once

#include "protocol/event_status.h"
#include "receiver/ui_events.h"

#include <chrono>
#include <string>

namespace ostrelle {

// One event as the person at the computer learns of it, for the window's recent scans and its notices. Its text
// lives in memory only: the ledger keeps the ID and a digest.
struct ScanReport {
    std::chrono::system_clock::time_point time;
    std::string phone;   // the name the phone greeted with
    std::string kind;    // "scan" or "test"
    std::string text;    // byte for byte as received
    EventStatus status;  // input_sent, input_failed, not_armed or not_ready; for a repeat, its recorded status
    bool repeat = false; // an ID handled before: not typed again
    std::string reason;  // why it was refused or failed, as the status line says it
};

using ScanReports = UiQueue<ScanReport>;

} // namespace ostrelle
