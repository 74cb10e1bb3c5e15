#include "posters/x11/x11_key_poster.h"

#include "errors.h"
#include "localization/message_ids.h"
#include "localization/messages.h"
#include "posters/x11/x11_display.h"
#include "posters/x11/x11_keymap.h"
#include "posters/x11/x11_modifiers.h"
#include "posters/x11/x11_target.h"
#include "text/utf8.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <span>
#include <unordered_map>
#include <thread>
#include <utility>
#include <vector>

namespace ostrelle {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct SuffixKey {
    Suffix suffix;
    KeySym keysym;
};

constexpr std::array SUFFIX_KEYS{SuffixKey{Suffix::enter, XK_Return}, SuffixKey{Suffix::tab, XK_Tab}};

// How long a client that takes part in _NET_WM_PING gets to answer one. Long: a busy client (GTK under load
// re-laying out a long entry) answers late, yet changing a key it has not looked up would change its text.
constexpr milliseconds PING_TIMEOUT{20000};
// How long a client that does not answer pings is given to look up keys before a key it got is changed: generous,
// more for more keys, and scaled by how busy the machine is.
constexpr milliseconds QUIET_BASE{100};
constexpr milliseconds QUIET_PER_KEY{2};
constexpr milliseconds QUIET_MAX{3000};

// Latin-1 characters have keysyms equal to their code points; every other character has its Unicode keysym.
constexpr KeySym UNICODE_KEYSYMS = 0x01000000;

KeySym keysym_for(char32_t code_point) {
    if ((code_point >= 0x20 && code_point <= 0x7e) || (code_point >= 0xa0 && code_point <= 0xff))
        return code_point;
    return UNICODE_KEYSYMS + code_point;
}

[[noreturn]] void refused() {
    throw OsError(t(messages::KEY_EVENT_REFUSED));
}

// Runnable tasks per core: the larger of the one-minute load and the tasks runnable right now (besides this one).
double busyness() {
    std::ifstream file("/proc/loadavg");
    double load = 0;
    std::string skip, running;
    file >> load >> skip >> skip >> running;
    const double now = running.empty() ? 0 : std::max(0.0, std::stod(running.substr(0, running.find('/'))) - 1);
    return std::max(load, now) / std::max(1u, std::thread::hardware_concurrency());
}

milliseconds quiet_time(std::size_t keys) {
    const auto base = QUIET_BASE + QUIET_PER_KEY * static_cast<long>(keys);
    const auto scaled = milliseconds(static_cast<long>(static_cast<double>(base.count()) * (1 + busyness())));
    return std::min(scaled, QUIET_MAX);
}

bool pending(const SpareKey& key, Clock::time_point now) {
    return key.keysym != NoSymbol && now < key.looked_up_at;
}

// Whether `user` has just answered a ping; a window that let one go unanswered is not asked again in this post.
bool answered_ping(X11Display& display, Window user, std::set<Window>& silent) {
    if (user == None || silent.contains(user))
        return false;
    if (ping(display, user, PING_TIMEOUT))
        return true;
    silent.insert(user);
    return false;
}

// Returns once every event typed with a spare key is looked up: the clients that got them answered a ping sent
// after them, or else their quiet time has passed. Called before any change of the keys, not only before a key is
// changed again: Xlib drops news of a change that reaches a client while it fetches an earlier one, so a client still
// busy with the last change (Tk looks keys up as it reads them) would type the keys of the next one as they were.
void wait_until_looked_up(X11Display& display, std::vector<SpareKey>& keys, std::set<Window>& silent) {
    std::map<Window, Clock::time_point> waiting; // user window, latest look-up time
    for (const SpareKey& key : keys) {
        if (pending(key, Clock::now())) {
            auto& until = waiting[key.user];
            until = std::max(until, key.looked_up_at);
        }
    }
    for (const auto& [user, until] : waiting) {
        const auto asked = Clock::now();
        if (answered_ping(display, user, silent)) {
            for (SpareKey& key : keys)
                if (key.user == user && key.last_use <= asked)
                    key.looked_up_at = asked;
            continue;
        }
        std::this_thread::sleep_until(until);
    }
}

// Returns once `user` has handled the events it got so far: it answered a ping, or else a quiet time has passed.
void wait_until_handled(X11Display& display, Window user, std::set<Window>& silent) {
    if (!answered_ping(display, user, silent))
        std::this_thread::sleep_for(quiet_time(0));
}

// Types keysyms in rounds. Within a round every key code keeps one keysym; a round ends when the next keysym needs a
// spare key that the round already uses. Before a round changes keys, the clients must have looked up every event
// typed with a spare key.
class Typist {
public:
    // changed_elsewhere: someone else changed the keyboard since this poster last did.
    Typist(X11Display& display, Keymap& keymap, SpareKeys& spares, const KeyTarget& target,
           const TypingModifiers& modifiers, bool changed_elsewhere)
        : display_(display), keymap_(keymap), spares_(spares), target_(target),
          direct_(keymap.direct_strokes(spares.codes(), modifiers.modifiers(), modifiers.group())),
          changed_elsewhere_(changed_elsewhere) {}
    ~Typist() {
        if (shift_down_)
            XTestFakeKeyEvent(display_.get(), keymap_.shift_key(), False, CurrentTime);
    }
    Typist(const Typist&) = delete;
    Typist& operator=(const Typist&) = delete;

    // Fails before any key when a keysym needs a spare key and there is none.
    void check_typeable(std::span<const KeySym> keysyms) const {
        if (!spares_.keys().empty())
            return;
        for (const KeySym keysym : keysyms)
            if (!direct_.contains(keysym))
                throw RuntimeError(t(messages::NO_FREE_KEY_CODE));
    }

    // Types `keysyms`; with `stay_focused`, fails when the focus leaves the window it had at the start.
    void type(std::span<const KeySym> keysyms, bool stay_focused) {
        std::vector<SpareKey>& keys = spares_.keys();
        for (std::size_t next = 0; next < keysyms.size();) {
            std::vector<KeySym> planned;
            for (const SpareKey& key : keys)
                planned.push_back(key.keysym);
            std::vector<bool> in_round(keys.size(), false);
            std::vector<std::size_t> changed;
            std::vector<Stroke> strokes;
            for (; next < keysyms.size(); ++next) {
                const KeySym keysym = keysyms[next];
                if (const auto found = direct_.find(keysym); found != direct_.end()) {
                    strokes.push_back(found->second);
                    continue;
                }
                auto holder = std::find(planned.begin(), planned.end(), keysym);
                if (holder == planned.end()) {
                    const auto free = choose(in_round);
                    if (!free)
                        break;
                    holder = planned.begin() + static_cast<std::ptrdiff_t>(*free);
                    *holder = keysym;
                    changed.push_back(*free);
                }
                const auto index = static_cast<std::size_t>(holder - planned.begin());
                in_round[index] = true;
                strokes.push_back(Stroke{keys[index].code, false});
            }
            run_round(strokes, changed, planned, in_round, stay_focused);
        }
    }

private:
    // The spare key to change for a new keysym: one whose events are looked up, preferring empty ones, then the
    // least recently used; else the one looked up soonest.
    std::optional<std::size_t> choose(const std::vector<bool>& in_round) const {
        const std::vector<SpareKey>& keys = spares_.keys();
        const auto now = Clock::now();
        const auto rank = [&](const SpareKey& key) {
            return std::tuple(pending(key, now), pending(key, now) ? key.looked_up_at : Clock::time_point{},
                              key.keysym != NoSymbol, key.last_use);
        };
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (!in_round[i] && (!best || rank(keys[i]) < rank(keys[*best])))
                best = i;
        return best;
    }

    void run_round(const std::vector<Stroke>& strokes, const std::vector<std::size_t>& changed,
                   const std::vector<KeySym>& planned, const std::vector<bool>& in_round, bool stay_focused) {
        std::vector<SpareKey>& keys = spares_.keys();
        if (!changed.empty()) {
            // The same holds for a change made by someone else: the focused client must be done with it first.
            if (changed_elsewhere_)
                wait_until_handled(display_, target_.pinged, silent_);
            changed_elsewhere_ = false;
            wait_until_looked_up(display_, keys, silent_);
        }
        if (stay_focused)
            check_focus();
        if (!changed.empty()) {
            for (const std::size_t index : changed) {
                keys[index].keysym = planned[index];
                keymap_.set(keys[index].code, planned[index]);
            }
            spares_.publish(display_); // before the change, so that a crash cannot hide a borrowed key
            keymap_.commit();
        }
        for (const Stroke& stroke : strokes) {
            set_shift(stroke.shift);
            send_key(stroke.code, true);
            send_key(stroke.code, false);
        }
        set_shift(false);
        if (!display_.sync())
            refused();
        const auto now = Clock::now();
        const auto quiet = quiet_time(strokes.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (in_round[i]) {
                keys[i].last_use = now;
                keys[i].looked_up_at = now + quiet;
                keys[i].user = target_.pinged;
            }
        }
        if (stay_focused)
            check_focus();
    }

    void check_focus() {
        if (focus_window(display_) != target_.focus)
            throw RuntimeError(t(messages::FOCUS_MOVED_WHILE_TYPING));
    }

    void set_shift(bool down) {
        if (down == shift_down_)
            return;
        send_key(keymap_.shift_key(), down);
        shift_down_ = down;
    }

    void send_key(KeyCode code, bool down) {
        if (!XTestFakeKeyEvent(display_.get(), code, down ? True : False, CurrentTime))
            refused();
    }

    X11Display& display_;
    Keymap& keymap_;
    SpareKeys& spares_;
    KeyTarget target_;
    std::unordered_map<KeySym, Stroke> direct_;
    std::set<Window> silent_; // windows that let a ping go unanswered in this post
    bool changed_elsewhere_;
    bool shift_down_ = false;
};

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

void X11KeyPoster::post(const std::string& text, Suffix suffix) {
    std::vector<KeySym> keysyms;
    for (const char32_t code_point : decode_code_points(text))
        keysyms.push_back(keysym_for(code_point));
    std::vector<KeySym> suffix_keysyms;
    for (const SuffixKey& key : SUFFIX_KEYS)
        if (key.suffix == suffix)
            suffix_keysyms.push_back(key.keysym);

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
        wait_until_looked_up(display, spares_.keys(), silent);
        for (SpareKey& key : spares_.keys()) {
            if (key.keysym != NoSymbol) {
                key.keysym = NoSymbol;
                keymap.set(key.code, NoSymbol);
            }
        }
        keymap.commit();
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
