#pragma once

#include "protocol/stream.h"
#include "protocol/validation.h"

namespace ostrelle {

class Receiver;

enum class AfterDelivery { next_message, end_session };

// Handles one validated event under the receiver's input lock, replies included: refuses it (not armed, not
// ready), or reserves it in the ledger, types it once and records the outcome. Value errors of the ledger and
// failed replies propagate and end the session.
AfterDelivery deliver(Receiver& receiver, const Event& event, ByteStream& stream);

} // namespace ostrelle
