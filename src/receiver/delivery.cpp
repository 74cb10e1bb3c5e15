#include "receiver/delivery.h"

#include "localization/message_ids.h"
#include "localization/messages.h"
#include "protocol/wire.h"

#include <mutex>

namespace ostrelle {
namespace {

void reply_status(ByteStream& stream, const std::string& id, std::string_view status) {
    send_message(stream, {{"type", "status"}, {"id", id}, {"status", status}});
}

void reply_status(ByteStream& stream, const std::string& id, EventStatus status) {
    reply_status(stream, id, wire_name(status));
}

} // namespace

Delivery::Delivery(std::unique_ptr<Injector> injector, const std::filesystem::path& ledger_file, UiEvents& ui_events,
                   ScanReports& scans)
    : injector_(std::move(injector)), ui_events_(ui_events), scans_(scans), ledger_(ledger_file) {}

bool Delivery::set_armed(bool enabled, bool prompt) {
    if (enabled && !injector_->trusted(prompt))
        return false;
    std::lock_guard guard(input_lock_);
    armed_ = enabled && !closed_;
    if (!enabled)
        injector_->give_back();
    return true;
}

void Delivery::close() {
    closed_ = true;
    armed_ = false;
    std::lock_guard guard(input_lock_);
    ledger_.close();
    injector_->give_back();
}

// Types a fresh event and returns its outcome; a failure is reported, never retried.
EventStatus Delivery::type_event(const Event& event, std::string& failure) {
    try {
        injector_->post(event.characters, suffix_.load());
        return EventStatus::input_sent;
    } catch (const std::exception& error) {
        failure = error.what();
        ui_events_.put(t(messages::SCAN_NOT_TYPED, {{"error", error}}));
        return EventStatus::input_failed;
    }
}

AfterDelivery Delivery::deliver(const Event& event, ByteStream& stream, const std::string& device) {
    std::lock_guard guard(input_lock_);
    if (closed_)
        return AfterDelivery::end_session;
    // The report goes out before the reply: whoever sees the reply finds the report queued.
    const auto report = [&](EventStatus status, std::string reason = {}, bool repeat = false) {
        scans_.put(
            {std::chrono::system_clock::now(), device, event.kind, event.text, status, repeat, std::move(reason)});
    };
    if (!armed_) {
        report(EventStatus::not_armed); // the person at the computer may have forgotten to switch input on
        reply_status(stream, event.id, EventStatus::not_armed);
        return AfterDelivery::next_message;
    }
    try {
        injector_->ready();
    } catch (const std::exception& failure) {
        ui_events_.put(failure.what());
        report(EventStatus::not_ready, failure.what());
        reply_status(stream, event.id, EventStatus::not_ready);
        return AfterDelivery::next_message;
    }

    // On disk before the first key: an ID is typed at most once, even through a crash.
    const Ledger::Reservation reservation = ledger_.reserve(event.id, event.kind, event.text);
    if (!reservation.fresh)
        report(event_status_named(reservation.status).value_or(EventStatus::received), {}, true);
    reply_status(stream, event.id, reservation.status);
    if (!reservation.fresh)
        return AfterDelivery::next_message;

    std::string failure;
    const EventStatus outcome = type_event(event, failure);
    const std::string outcome_word(wire_name(outcome));
    ledger_.finish(event.id, outcome_word);
    ui_events_.put(
        t(messages::LAST_EVENT, {{"kind", event.kind}, {"status", outcome_word}, {"value", event.characters.size()}}));
    report(outcome, std::move(failure));
    reply_status(stream, event.id, outcome);
    return AfterDelivery::next_message;
}

} // namespace ostrelle
