#include "receiver/delivery.h"

#include "localization/messages.h"
#include "protocol/utf8.h"
#include "protocol/wire.h"

#include <mutex>

namespace ostrelle {
namespace {

void reply_status(ByteStream& stream, const std::string& id, const std::string& status) {
    send_message(stream, {{"type", "status"}, {"id", id}, {"status", status}});
}

} // namespace

Delivery::Delivery(std::unique_ptr<Injector> injector, const std::filesystem::path& ledger_file, UiEvents& status_texts)
    : injector_(std::move(injector)), status_texts_(status_texts), ledger_(ledger_file) {}

bool Delivery::set_armed(bool enabled, bool prompt) {
    if (enabled && !injector_->trusted(prompt))
        return false;
    std::lock_guard guard(input_lock_);
    armed_ = enabled && !closed_;
    return true;
}

void Delivery::close() {
    closed_ = true;
    armed_ = false;
    std::lock_guard guard(input_lock_);
    ledger_.close();
}

// Types a fresh event and returns its outcome; a failure is reported, never retried.
std::string Delivery::type_event(const Event& event) {
    try {
        injector_->post(event.text, suffix_.load());
        return "input_sent";
    } catch (const std::exception& failure) {
        status_texts_.put(t("T1046", {{"error", failure}}));
        return "input_failed";
    }
}

AfterDelivery Delivery::deliver(const Event& event, ByteStream& stream) {
    std::lock_guard guard(input_lock_);
    if (closed_)
        return AfterDelivery::end_session;
    if (!armed_) {
        reply_status(stream, event.id, "not_armed");
        return AfterDelivery::next_message;
    }
    try {
        injector_->ready();
    } catch (const std::exception& failure) {
        status_texts_.put(failure.what());
        reply_status(stream, event.id, "not_ready");
        return AfterDelivery::next_message;
    }

    // On disk before the first key: an ID is typed at most once, even through a crash.
    const Ledger::Reservation reservation = ledger_.reserve(event.id, event.kind, event.text);
    reply_status(stream, event.id, reservation.status);
    if (!reservation.fresh)
        return AfterDelivery::next_message;

    const std::string outcome = type_event(event);
    ledger_.finish(event.id, outcome);
    status_texts_.put(
        t("T1047", {{"kind", event.kind}, {"status", outcome}, {"value", count_code_points(event.text)}}));
    reply_status(stream, event.id, outcome);
    return AfterDelivery::next_message;
}

} // namespace ostrelle
