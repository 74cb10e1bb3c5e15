#pragma once

#include "posters/injector.h"
#include "posters/suffix.h"
#include "protocol/event_status.h"
#include "protocol/stream.h"
#include "protocol/validation.h"
#include "receiver/fair_mutex.h"
#include "receiver/scan_report.h"
#include "receiver/ui_events.h"
#include "storage/ledger.h"

#include <atomic>
#include <filesystem>
#include <memory>

namespace ostrelle {

enum class AfterDelivery { next_message, end_session };

// Types validated events: the poster, the ledger, arming and the suffix, shared by every session and the window.
// Locks: `input_lock_` (fair, taken in the order asked) is held while an event is handled, while arming changes and
// while the ledger closes; it guards `ledger_` and every use of `injector_`. `armed_` and `closed_` change only
// under it but are read without it; `suffix_` is read and written by any thread without a lock.
class Delivery {
public:
    // Opens the ledger; status texts go to `ui_events`, and a report of every event's outcome to `scans`. Both must
    // outlive the delivery.
    Delivery(std::unique_ptr<Injector> injector, const std::filesystem::path& ledger_file, UiEvents& ui_events,
             ScanReports& scans);

    // Arming asks the poster first (with `prompt`); a refusal returns false and changes nothing. Waits for the text
    // being typed. Once closed, arming stays off.
    bool set_armed(bool enabled, bool prompt = false);
    bool armed() const { return armed_; }
    void set_suffix(Suffix suffix) { suffix_ = suffix; }
    Suffix suffix() const { return suffix_; }
    std::string poster_refusal() const { return injector_->refusal(); }

    // Stops for good: disarms at once, so that events waiting their turn end their sessions, then waits for the
    // text being typed and closes the ledger. Safe to call more than once.
    void close();
    bool closed() const { return closed_; }

    // Handles one event, replies included: refuses it (not armed, not ready), or reserves it in the ledger, types it
    // once and records the outcome. Every event that gets a final answer puts its report, naming `device`, the
    // phone, on the scans. Value errors of the ledger and failed replies propagate and end the session.
    AfterDelivery deliver(const Event& event, ByteStream& stream, const std::string& device);

private:
    // Types the event; a failure's reason goes into `failure`.
    EventStatus type_event(const Event& event, std::string& failure);

    const std::unique_ptr<Injector> injector_;
    UiEvents& ui_events_;
    ScanReports& scans_;
    FairMutex input_lock_;
    Ledger ledger_;
    std::atomic<bool> armed_{false};
    std::atomic<bool> closed_{false};
    std::atomic<Suffix> suffix_{Suffix::none};
};

} // namespace ostrelle
