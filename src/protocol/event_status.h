#pragma once

#include <optional>
#include <string_view>

namespace ostrelle {

// What became of an event, as the phone is told and the ledger records it.
enum class EventStatus {
    received,         // reserved in the ledger, not typed yet
    input_sent,       // typed
    input_confirmed,  // typed and seen to arrive (not produced by this receiver)
    input_unverified, // typed, arrival unknown (not produced by this receiver)
    input_failed,     // the system refused the keys
    not_armed,        // refused: receiving is off
    not_ready,        // refused: no place to type into
};

// The status's word on the wire and in the ledger.
std::string_view wire_name(EventStatus status);
// The status a word names; empty for a word that names none.
std::optional<EventStatus> event_status_named(std::string_view name);
// Whether the status is an event's recorded outcome, after which nothing more happens to it.
bool is_final(EventStatus status);
// Whether the word names a final status.
bool is_final_status(std::string_view name);

} // namespace ostrelle
