#include "window/unarmed_scan_notices.h"

#include "localization/message_ids.h"
#include "localization/messages.h"

namespace ostrelle {

std::optional<std::string> UnarmedScanNotices::due(const std::vector<std::string>& phones, Clock::time_point now) {
    if (phones.empty() || (last_ && now - *last_ < UNARMED_NOTICE_INTERVAL))
        return std::nullopt;
    last_ = now;
    return t(messages::UNARMED_SCAN, {{"name", phones.back()}});
}

} // namespace ostrelle
