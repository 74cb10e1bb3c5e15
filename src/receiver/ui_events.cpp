#include "receiver/ui_events.h"

namespace ostrelle {

void UiEvents::put(std::string text) {
    std::lock_guard guard(lock_);
    if (keeping_)
        texts_.push_back(std::move(text));
}

void UiEvents::stop_keeping() {
    std::lock_guard guard(lock_);
    keeping_ = false;
    texts_.clear();
}

std::optional<std::string> UiEvents::take() {
    std::lock_guard guard(lock_);
    if (texts_.empty())
        return std::nullopt;
    std::string text = std::move(texts_.front());
    texts_.pop_front();
    return text;
}

bool UiEvents::empty() const {
    std::lock_guard guard(lock_);
    return texts_.empty();
}

} // namespace ostrelle
