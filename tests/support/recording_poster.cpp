#include "support/recording_poster.h"

#include "errors.h"
#include "text/utf8.h"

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

void RecordingPoster::post(std::u32string_view text, Suffix suffix) {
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
    std::string utf8;
    for (const char32_t character : text)
        append_utf8(utf8, character);
    log_->posts.push_back({utf8, std::string(suffix_text(suffix))});
}

std::string RecordingPoster::refusal() const {
    std::lock_guard guard(log_->lock);
    return log_->refusal;
}

} // namespace ostrelle::testing
