#include "posters/x11/x11_typist.h"

#include "errors.h"
#include "localization/message_ids.h"
#include "localization/messages.h"
#include "posters/x11/x11_client_process.h"
#include "posters/x11/x11_key_poster.h"

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <thread>
#include <tuple>

namespace ostrelle {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds PROOF_TIMEOUT = X11KeyPoster::PROOF_TIMEOUT;
// How long a client that answers no ping is given to look keys up (or, without RECORD, to take a change): generous,
// more for more keys, and scaled by how busy the machine is.
constexpr milliseconds QUIET_BASE{100};
constexpr milliseconds QUIET_PER_KEY{2};
constexpr milliseconds QUIET_MAX{3000};

[[noreturn]] void refused() {
    throw OsError(t(messages::KEY_EVENT_REFUSED));
}

[[noreturn]] void not_taken() {
    throw RuntimeError(t(messages::MAPPING_NOT_TAKEN));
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

// Whether `user` has just answered a ping; a window that let one go unanswered is not asked again in this post.
bool answered_ping(X11Display& display, Window user, std::set<Window>& silent) {
    if (user == None || silent.contains(user))
        return false;
    if (ping(display, user, PROOF_TIMEOUT))
        return true;
    silent.insert(user);
    return false;
}

// Whether the process of `user` has read every event sent to it so far: it sleeps. A client on another machine shows
// no process: there, the quiet time.
bool process_has_read(X11Display& display, Window user, Clock::time_point quiet_until, Clock::time_point deadline) {
    const auto client = user == None ? std::nullopt : client_of(display, user);
    if (client && client->pid)
        return wait_until_asleep(*client->pid, deadline);
    std::this_thread::sleep_until(quiet_until);
    return true;
}

} // namespace

std::optional<std::pair<KeyCode, KeyCode>> spare_range(const std::vector<SpareKey>& keys) {
    if (keys.empty())
        return std::nullopt;
    const auto [low, high] = std::minmax_element(keys.begin(), keys.end(),
                                                 [](const SpareKey& a, const SpareKey& b) { return a.code < b.code; });
    return std::pair{low->code, high->code};
}

bool wait_until_looked_up(X11Display& display, std::vector<SpareKey>& keys, std::set<Window>& silent,
                          Clock::time_point deadline) {
    struct Waiting {
        bool answers_ping = false;
        Clock::time_point until{};
    };
    std::map<Window, Waiting> waiting; // by the window that got the keys
    for (const SpareKey& key : keys)
        for (const SpareLevel& level : key.levels)
            if (level.unproven) {
                Waiting& window = waiting[level.user];
                window.answers_ping = window.answers_ping || level.answers_ping;
                window.until = std::max(window.until, level.looked_up_at);
            }
    for (const auto& [user, window] : waiting)
        if (!(window.answers_ping && answered_ping(display, user, silent)) &&
            !process_has_read(display, user, window.until, deadline))
            return false;
    for (SpareKey& key : keys)
        for (SpareLevel& level : key.levels)
            level.unproven = false;
    return true;
}

Typist::Typist(X11Display& display, Keymap& keymap, SpareKeys& spares, const KeyTarget& target,
               const TypingModifiers& modifiers, bool changed_elsewhere)
    : display_(display), keymap_(keymap), spares_(spares), target_(target),
      direct_(keymap.direct_strokes(spares.codes(), modifiers.modifiers(), modifiers.group())),
      user_shift_((modifiers.modifiers() & ShiftMask) != 0), changed_elsewhere_(changed_elsewhere) {}

Typist::~Typist() {
    if (shift_down_)
        XTestFakeKeyEvent(display_.get(), keymap_.shift_key(), False, CurrentTime);
}

void Typist::check_typeable(std::span<const KeySym> keysyms) const {
    if (!spares_.keys().empty())
        return;
    for (const KeySym keysym : keysyms)
        if (!direct_.contains(keysym))
            throw RuntimeError(t(messages::NO_FREE_KEY_CODE));
}

void Typist::type(std::span<const KeySym> keysyms, bool stay_focused) {
    std::vector<SpareKey>& keys = spares_.keys();
    for (std::size_t next = 0; next < keysyms.size();) {
        std::vector<std::array<KeySym, 2>> planned;
        for (const SpareKey& key : keys)
            planned.push_back(key.keysyms());
        std::set<std::size_t> in_round; // key * 2 + level
        std::vector<Slot> changed;
        std::vector<Stroke> strokes;
        std::vector<std::size_t> use_order;
        for (; next < keysyms.size(); ++next) {
            const KeySym keysym = keysyms[next];
            if (const auto found = direct_.find(keysym); found != direct_.end()) {
                strokes.push_back(found->second);
                continue;
            }
            std::optional<Slot> holder;
            for (std::size_t i = 0; i < keys.size() && !holder; ++i)
                for (std::size_t level = 0; level < 2 && !holder; ++level)
                    if (usable(level) && planned[i][level] == keysym)
                        holder = Slot{i, level};
            if (!holder) {
                holder = choose(in_round);
                if (!holder)
                    break;
                planned[holder->key][holder->level] = keysym;
                changed.push_back(*holder);
            }
            in_round.insert(holder->key * 2 + holder->level);
            use_order.push_back(holder->key * 2 + holder->level);
            strokes.push_back(Stroke{keys[holder->key].code, holder->level == 1 && !user_shift_});
        }
        run_round(strokes, changed, planned, in_round, stay_focused);
        for (const std::size_t id : use_order)
            keys[id / 2].levels[id % 2].last_use = spares_.tick();
    }
}

bool Typist::usable(std::size_t level) const {
    // The second level needs Shift: the user's, or ours where the keyboard has a Shift key; the first needs it up.
    return level == 0 ? !user_shift_ : (user_shift_ || keymap_.shift_key() != 0);
}

bool Typist::needs_proof(const SpareLevel& level) {
    return level.unproven;
}

// The level to give a new keysym: one whose keys need no proof of being looked up, preferring empty ones (first
// levels first: they need no Shift), then the least recently used.
std::optional<Typist::Slot> Typist::choose(const std::set<std::size_t>& in_round) const {
    const std::vector<SpareKey>& keys = spares_.keys();
    std::optional<Slot> best;
    std::tuple<bool, bool, std::uint64_t> best_rank;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (std::size_t level = 0; level < 2; ++level) {
            if (!usable(level) || in_round.contains(i * 2 + level))
                continue;
            const SpareLevel& candidate = keys[i].levels[level];
            const bool borrowed = candidate.keysym != NoSymbol;
            const auto rank = std::tuple(needs_proof(candidate), borrowed, borrowed ? candidate.last_use : level);
            if (!best || rank < best_rank) {
                best = Slot{i, level};
                best_rank = rank;
            }
        }
    }
    return best;
}

void Typist::run_round(const std::vector<Stroke>& strokes, const std::vector<Slot>& changed,
                       const std::vector<std::array<KeySym, 2>>& planned, const std::set<std::size_t>& in_round,
                       bool stay_focused) {
    std::vector<SpareKey>& keys = spares_.keys();
    if (changed_elsewhere_) {
        settle_change_elsewhere();
        changed_elsewhere_ = false;
    }
    if (std::any_of(changed.begin(), changed.end(),
                    [&](const Slot& slot) { return needs_proof(keys[slot.key].levels[slot.level]); }))
        wait_until_looked_up();
    if (stay_focused)
        check_focus();
    if (!changed.empty()) {
        for (const Slot& slot : changed) {
            keys[slot.key].levels[slot.level].keysym = planned[slot.key][slot.level];
            keymap_.set(keys[slot.key].code, keys[slot.key].keysyms());
        }
        spares_.publish(display_); // before the change, so that a crash cannot hide a borrowed key
        commit_and_wait_taken();
        if (stay_focused) // again: the wait may have been long
            check_focus();
    }
    for (const Stroke& stroke : strokes) {
        set_shift(stroke.shift);
        send_key(stroke.code, true);
        send_key(stroke.code, false);
    }
    set_shift(false);
    if (!display_.sync())
        refused();
    const auto looked_up_at = Clock::now() + quiet_time(strokes.size());
    for (const std::size_t id : in_round) {
        SpareLevel& level = keys[id / 2].levels[id % 2];
        level.unproven = true;
        level.user = target_.focus;
        level.answers_ping = target_.pinged != None;
        level.looked_up_at = looked_up_at;
    }
    if (stay_focused)
        check_focus();
}

void Typist::wait_until_looked_up() {
    if (!ostrelle::wait_until_looked_up(display_, spares_.keys(), silent_, Clock::now() + PROOF_TIMEOUT))
        not_taken();
}

void Typist::confirm_looked_up() {
    std::vector<SpareKey>& keys = spares_.keys();
    const bool asked = std::any_of(keys.begin(), keys.end(), [&](const SpareKey& key) {
        return std::any_of(key.levels.begin(), key.levels.end(),
                           [&](const SpareLevel& level) { return level.unproven && level.user == target_.focus; });
    });
    if (!asked || !answered_ping(display_, target_.pinged, silent_))
        return;
    for (SpareKey& key : keys)
        for (SpareLevel& level : key.levels)
            if (level.user == target_.focus)
                level.unproven = false;
}

KeymapWatch* Typist::watch() {
    const Window root = DefaultRootWindow(display_.get());
    if (!watch_tried_ && target_.focus != None && target_.focus != PointerRoot && target_.focus != root)
        watch_ = KeymapWatch::start(display_, target_.focus);
    watch_tried_ = true;
    return watch_.get();
}

// Sends the changes set and returns once the client has fetched them; where the server offers no RECORD, once it has
// answered a ping sent after them, or else after a quiet time.
void Typist::commit_and_wait_taken() {
    const auto range = spare_range(spares_.keys());
    KeymapWatch* const watching = watch(); // from before the change, so that no fetch after it goes unseen
    keymap_.commit(range->first, range->second, false);
    if (!watching) {
        if (!answered_ping(display_, target_.pinged, silent_))
            std::this_thread::sleep_for(quiet_time(0));
    } else if (!watching->wait_fetched(watching->change_sent(), Clock::now() + PROOF_TIMEOUT)) {
        not_taken();
    }
}

// Someone else changed the keyboard (the user switched layouts): no key goes out before the client has taken it, or
// the client looks the keys up with the keyboard it had.
void Typist::settle_change_elsewhere() {
    if (KeymapWatch* const watching = watch()) {
        const auto range = spare_range(spares_.keys());
        const auto first = range ? range->first : static_cast<KeyCode>(keymap_.first_code());
        keymap_.commit(first, range ? range->second : first, true);
        if (!watching->wait_fetched(watching->change_sent(), Clock::now() + PROOF_TIMEOUT))
            not_taken();
    } else if (!answered_ping(display_, target_.pinged, silent_)) {
        std::this_thread::sleep_for(quiet_time(0));
    }
}

void Typist::check_focus() {
    if (focus_window(display_) != target_.focus)
        throw RuntimeError(t(messages::FOCUS_MOVED_WHILE_TYPING));
}

void Typist::set_shift(bool down) {
    if (down == shift_down_)
        return;
    send_key(keymap_.shift_key(), down);
    shift_down_ = down;
}

void Typist::send_key(KeyCode code, bool down) {
    if (!XTestFakeKeyEvent(display_.get(), code, down ? True : False, CurrentTime))
        refused();
}

} // namespace ostrelle
