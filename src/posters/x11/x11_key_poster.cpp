#include "posters/x11/x11_key_poster.h"

#include "errors.h"
#include "posters/keysyms.h"
#include "posters/x11/x11_display.h"
#include "posters/x11/x11_keymap.h"
#include "posters/x11/x11_modifiers.h"
#include "posters/x11/x11_target.h"
#include "posters/x11/x11_typist.h"

#include <optional>
#include <utility>
#include <vector>

namespace ostrelle {
namespace {

using Clock = std::chrono::steady_clock;

// How long a give-back waits for the client to prove it has read the keys, holding back posts meanwhile.
constexpr std::chrono::seconds GIVE_BACK_PATIENCE{1};

} // namespace

X11KeyPoster::X11KeyPoster(std::string display_name) : display_name_(std::move(display_name)) {}

X11KeyPoster::~X11KeyPoster() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (idle_thread_.joinable())
        idle_thread_.join();
    std::lock_guard guard(lock_);
    give_back_locked();
}

bool X11KeyPoster::trusted(bool) {
    X11Display display(display_name_);
    return offers_xtest(display);
}

void X11KeyPoster::ready() {
    X11Display display(display_name_);
    find_target(display);
}

void X11KeyPoster::post(std::u32string_view text, Suffix suffix) {
    std::vector<KeySym> keysyms;
    for (const char32_t character : text)
        keysyms.push_back(keysym_for(character));
    std::vector<KeySym> suffix_keysyms;
    if (const std::optional<Keysym> key = keysym_for(suffix))
        suffix_keysyms.push_back(*key);

    std::lock_guard guard(lock_);
    X11Display display(display_name_);
    const KeyTarget target = find_target(display);
    {
        Keymap keymap(display);
        const bool changed_elsewhere = !left_keymap_.empty() && keymap.all_keysyms() != left_keymap_;
        spares_.reconcile(display, keymap);
        const TypingModifiers modifiers(display);
        Typist typist(display, keymap, spares_, target, modifiers, changed_elsewhere);
        typist.check_typeable(keysyms);
        typist.check_typeable(suffix_keysyms);
        if (!idle_thread_.joinable())
            idle_thread_ = std::thread([this] { give_back_when_idle(); });
        // Also after a failure: the keyboard as the post left it is noted, and whatever it borrowed is given back once
        // it has been idle long enough.
        give_back_at_ = Clock::time_point::max();
        const struct AfterPost {
            X11KeyPoster& poster;
            const Keymap& keymap; // with this post's changes, as sent
            ~AfterPost() {
                poster.left_keymap_ = keymap.all_keysyms();
                poster.give_back_at_ = Clock::now() + IDLE_GIVE_BACK;
                poster.wake_.notify_all();
            }
        } after_post{*this, keymap};
        typist.type(keysyms, true);
        typist.confirm_looked_up(); // the suffix may close the window that could prove it
        typist.type(suffix_keysyms, false);
    }
}

void X11KeyPoster::give_back() {
    std::lock_guard guard(lock_);
    give_back_locked();
}

void X11KeyPoster::give_back_locked() {
    give_back_at_.reset();
    if (!spares_.any_borrowed())
        return;
    try {
        X11Display display(display_name_);
        if (!display.is_open())
            return;
        Keymap keymap(display);
        spares_.reconcile(display, keymap);
        std::set<Window> silent;
        if (!wait_until_looked_up(display, spares_.keys(), silent, Clock::now() + GIVE_BACK_PATIENCE)) {
            // Taking the keys now could blank characters the client has yet to read: later, or by the next start.
            give_back_at_ = Clock::now() + IDLE_GIVE_BACK;
            return;
        }
        for (SpareKey& key : spares_.keys()) {
            if (key.borrowed()) {
                key.levels = {};
                keymap.set(key.code, key.keysyms());
            }
        }
        if (const auto range = spare_range(spares_.keys()))
            keymap.commit(range->first, range->second, false);
        left_keymap_ = keymap.all_keysyms();
        spares_.publish(display);
        display.sync();
    } catch (const Error&) {
        // The display refused; whatever stays borrowed is listed on the root window and taken back later.
    }
}

void X11KeyPoster::give_back_when_idle() {
    std::unique_lock guard(lock_);
    while (!stopping_) {
        if (!give_back_at_ || *give_back_at_ == Clock::time_point::max()) {
            wake_.wait(guard);
        } else if (Clock::now() >= *give_back_at_) {
            give_back_locked();
        } else {
            const auto at = *give_back_at_;
            wake_.wait_until(guard, at);
        }
    }
}

} // namespace ostrelle
