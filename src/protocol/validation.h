#pragma once

#include <string>

#include "protocol/wire.h"

namespace ostrelle {

// An event that passed validation: kind "scan" or "test", a canonical UUID, and the text to type.
struct Event {
    std::string kind;
    std::string id;
    std::string text;          // as received, UTF-8 (or WTF-8 with lone surrogates), for the ledger and replies
    std::u32string characters; // the same text decoded, as the posters type it
};

// Checks an event message before anything is done with it; the first rule that fails decides the ValueError.
// Members other than "v", "type", "id" and "text" are ignored.
Event validate_event(const Message& message);

} // namespace ostrelle
