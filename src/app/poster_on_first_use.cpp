#include "app/poster_on_first_use.h"

#include <exception>
#include <utility>

namespace ostrelle {

PosterOnFirstUse::PosterOnFirstUse(std::function<std::unique_ptr<Injector>()> make) : make_(std::move(make)) {}

Injector& PosterOnFirstUse::poster() {
    std::lock_guard guard(lock_);
    if (!poster_) {
        try {
            poster_ = make_();
            failure_.clear();
        } catch (const std::exception& failure) {
            failure_ = failure.what();
            throw;
        }
    }
    return *poster_;
}

Injector* PosterOnFirstUse::made() const {
    std::lock_guard guard(lock_);
    return poster_.get();
}

bool PosterOnFirstUse::trusted(bool prompt) {
    Injector* made_now = nullptr;
    try {
        made_now = &poster();
    } catch (const std::exception&) {
        return false; // refusal() tells why
    }
    return made_now->trusted(prompt);
}

void PosterOnFirstUse::ready() {
    poster().ready();
}

void PosterOnFirstUse::post(std::u32string_view text, Suffix suffix) {
    poster().post(text, suffix);
}

void PosterOnFirstUse::give_back() {
    if (Injector* poster = made())
        poster->give_back();
}

std::string PosterOnFirstUse::refusal() const {
    if (const Injector* poster = made())
        return poster->refusal();
    std::lock_guard guard(lock_);
    return failure_;
}

} // namespace ostrelle
