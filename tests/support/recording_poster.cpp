#include "support/recording_poster.h"

#include "errors.h"

#include <thread>

namespace ostrelle::testing {

bool RecordingPoster::trusted(bool) {
    std::lock_guard guard(log_->lock);
    ++log_->trusted_calls;
    return log_->trusted_answer;
}

void RecordingPoster::ready() {
    std::lock_guard guard(log_->lock);
    ++log_->ready_calls;
    if (log_->ready_failure)
        throw RuntimeError(*log_->ready_failure);
}

void RecordingPoster::post(const std::string& text, Suffix suffix) {
    if (log_->posting.fetch_add(1) != 0)
        log_->overlapped = true;
    struct Done {
        PosterLog& log;
        ~Done() { log.posting.fetch_sub(1); }
    } done{*log_};
    std::this_thread::sleep_for(log_->post_duration);
    if (log_->on_post)
        log_->on_post();
    std::lock_guard guard(log_->lock);
    if (log_->post_failure)
        throw OsError(*log_->post_failure);
    log_->posts.push_back({text, std::string(suffix_text(suffix))});
}

std::string RecordingPoster::refusal() const {
    std::lock_guard guard(log_->lock);
    return log_->refusal;
}

} // namespace ostrelle::testing
