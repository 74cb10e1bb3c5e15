#include "receiver/delivery.h"

#include "localization/messages.h"
#include "protocol/utf8.h"
#include "protocol/wire.h"
#include "receiver/receiver.h"

namespace ostrelle {
namespace {

void reply_status(ByteStream& stream, const std::string& id, const std::string& status) {
    send_message(stream, {{"type", "status"}, {"id", id}, {"status", status}});
}

// Types a fresh event and returns its outcome; a failure is reported, never retried.
std::string type_event(Receiver& receiver, const Event& event) {
    try {
        receiver.injector->post(event.text, receiver.suffix.load());
        return "input_sent";
    } catch (const std::exception& failure) {
        receiver.ui_events.put(t("T1046", {{"error", failure}}));
        return "input_failed";
    }
}

} // namespace

AfterDelivery deliver(Receiver& receiver, const Event& event, ByteStream& stream) {
    std::lock_guard guard(receiver.input_lock);
    if (receiver.stop_event)
        return AfterDelivery::end_session;
    if (!receiver.armed) {
        reply_status(stream, event.id, "not_armed");
        return AfterDelivery::next_message;
    }
    try {
        receiver.injector->ready();
    } catch (const std::exception& failure) {
        receiver.ui_events.put(failure.what());
        reply_status(stream, event.id, "not_ready");
        return AfterDelivery::next_message;
    }

    // On disk before the first key: an ID is typed at most once, even through a crash.
    const Ledger::Reservation reservation = receiver.ledger.reserve(event.id, event.kind, event.text);
    reply_status(stream, event.id, reservation.status);
    if (!reservation.fresh)
        return AfterDelivery::next_message;

    const std::string outcome = type_event(receiver, event);
    receiver.ledger.finish(event.id, outcome);
    receiver.ui_events.put(
        t("T1047", {{"kind", event.kind}, {"status", outcome}, {"value", count_code_points(event.text)}}));
    reply_status(stream, event.id, outcome);
    return AfterDelivery::next_message;
}

} // namespace ostrelle
