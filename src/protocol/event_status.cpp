#include "protocol/event_status.h"

#include <array>
#include <cstddef>

namespace ostrelle {
namespace {

struct StatusWord {
    EventStatus status;
    std::string_view word;
    bool final;
};

constexpr std::array<StatusWord, 7> STATUS_WORDS = {{
    {EventStatus::received, "received", false},
    {EventStatus::input_sent, "input_sent", true},
    {EventStatus::input_confirmed, "input_confirmed", true},
    {EventStatus::input_unverified, "input_unverified", true},
    {EventStatus::input_failed, "input_failed", true},
    {EventStatus::not_armed, "not_armed", false},
    {EventStatus::not_ready, "not_ready", false},
}};

// The table is indexed by the enum's value: each entry must stand at its status's place.
constexpr bool in_enum_order() {
    for (std::size_t index = 0; index < STATUS_WORDS.size(); ++index)
        if (static_cast<std::size_t>(STATUS_WORDS[index].status) != index)
            return false;
    return true;
}
static_assert(in_enum_order());

const StatusWord& entry(EventStatus status) {
    return STATUS_WORDS[static_cast<std::size_t>(status)];
}

} // namespace

std::string_view wire_name(EventStatus status) {
    return entry(status).word;
}

std::optional<EventStatus> event_status_named(std::string_view name) {
    for (const StatusWord& known : STATUS_WORDS)
        if (known.word == name)
            return known.status;
    return std::nullopt;
}

bool is_final(EventStatus status) {
    return entry(status).final;
}

bool is_final_status(std::string_view name) {
    const auto status = event_status_named(name);
    return status && is_final(*status);
}

} // namespace ostrelle
