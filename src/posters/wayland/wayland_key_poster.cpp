#include "posters/wayland/wayland_key_poster.h"

#include "errors.h"
#include "input-method-unstable-v2-client-protocol.h"
#include "localization/message_ids.h"
#include "localization/messages.h"
#include "posters/wayland/wayland_connection.h"
#include "posters/wayland/wayland_keymap.h"
#include "text/utf8.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostrelle {
namespace {

// Keys sent between two round trips: the compositor's answer shows it has taken them, so the socket never fills up
// (a full socket would end the connection) and a slow client is never handed thousands of keys at once.
constexpr std::size_t KEYS_PER_ROUNDTRIP = 32;

constexpr std::uint32_t XKB_V1_KEYMAP_FORMAT = WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1;

// How long the first post waits when its keyboard is the seat's only one (see VirtualKeyboard).
constexpr auto FIRST_KEYBOARD_SETTLE = std::chrono::seconds(1);
// How long the first post that needs the input method waits for the focused client to take text from it.
constexpr auto FIRST_INPUT_METHOD_SETTLE = std::chrono::seconds(1);

[[noreturn]] void not_ready() {
    throw RuntimeError(t(messages::NO_TARGET_WINDOW));
}
[[noreturn]] void refused() {
    throw OsError(t(messages::KEY_EVENT_REFUSED));
}

// A file that holds `text` and its terminating zero, as the protocol passes keymaps.
class KeymapFile {
public:
    explicit KeymapFile(const std::string& text) : fd_(::memfd_create("ostrelle-keymap", MFD_CLOEXEC)) {
        if (fd_ < 0)
            refused();
        const char* bytes = text.c_str();
        std::size_t left = text.size() + 1;
        while (left > 0) {
            const ssize_t written = ::write(fd_, bytes, left);
            if (written <= 0)
                refused();
            bytes += written;
            left -= static_cast<std::size_t>(written);
        }
        size_ = static_cast<std::uint32_t>(text.size() + 1);
    }
    ~KeymapFile() { ::close(fd_); }
    KeymapFile(const KeymapFile&) = delete;
    KeymapFile& operator=(const KeymapFile&) = delete;
    int fd() const { return fd_; }
    std::uint32_t size() const { return size_; }

private:
    int fd_;
    std::uint32_t size_ = 0;
};

// The virtual keyboard. Whatever ends a post, a key it pressed is released before the post returns.
class VirtualKeyboard {
public:
    explicit VirtualKeyboard(WaylandConnection& connection)
        : connection_(connection),
          keyboard_(zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(connection.manager(), connection.seat())),
          start_(std::chrono::steady_clock::now()) {
        const bool seat_had_keyboard = connection.seat_has_keyboard();
        connection.roundtrip();
        // Where ours is the seat's first keyboard, clients hear of it now and only then ask for keyboard events:
        // keys sent before they have asked are lost. No client tells us when it has, so the first post waits.
        if (!seat_had_keyboard)
            std::this_thread::sleep_for(FIRST_KEYBOARD_SETTLE);
    }

    ~VirtualKeyboard() {
        keyboard_.reset();
        wl_display_roundtrip(connection_.display()); // errors here can no longer change the outcome
    }
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    // Makes the keymap hold every keysym of a post where they fit in one, so that its text and its suffix share it:
    // a new keymap is compiled by every client, and Chromium mishandles text committed through the input method
    // shortly after one.
    void prepare(std::span<const Keysym> keysyms) {
        const std::vector<KeymapRun> runs = plan_keymaps(keysyms);
        if (runs.size() == 1 && !holds(runs.front().keys))
            use_keymap(runs.front().keys);
    }

    void type(std::span<const Keysym> keysyms) {
        try {
            if (holds(keysyms)) {
                for (std::size_t i = 0; i < keysyms.size(); ++i)
                    stroke(key_of_.at(keysyms[i]), i);
            } else {
                for (const KeymapRun& run : plan_keymaps(keysyms)) {
                    use_keymap(run.keys);
                    for (std::size_t i = 0; i < run.at.size(); ++i)
                        stroke(run.at[i], i);
                }
            }
            connection_.roundtrip();
        } catch (...) {
            if (held_) // only a broken connection gets here; if the release still goes out, nothing stays held
                release(*held_);
            wl_display_flush(connection_.display());
            throw;
        }
    }

private:
    bool holds(std::span<const Keysym> keysyms) const {
        return std::all_of(keysyms.begin(), keysyms.end(), [&](Keysym keysym) { return key_of_.contains(keysym); });
    }

    // Presses and releases the key `key` of the keymap, the `count`th of a run.
    void stroke(std::size_t key, std::size_t count) {
        const std::uint32_t code = TYPING_KEYS[key];
        press(code);
        release(code);
        if ((count + 1) % KEYS_PER_ROUNDTRIP == 0)
            connection_.roundtrip();
    }

    // The compositor handles requests in order and passes the keymap on to clients before the keys that follow it.
    // The round trip proves it took the keymap: one it rejects ends the connection here, before any key goes out.
    void use_keymap(std::span<const Keysym> keys) {
        key_of_.clear();
        const KeymapFile file(keymap_text(keys));
        zwp_virtual_keyboard_v1_keymap(keyboard_.get(), XKB_V1_KEYMAP_FORMAT, file.fd(), file.size());
        zwp_virtual_keyboard_v1_modifiers(keyboard_.get(), 0, 0, 0, 0);
        connection_.roundtrip();
        for (std::size_t i = 0; i < keys.size(); ++i)
            key_of_[keys[i]] = i;
    }

    void press(std::uint32_t code) {
        held_ = code;
        send_key(code, WL_KEYBOARD_KEY_STATE_PRESSED);
    }
    void release(std::uint32_t code) {
        send_key(code, WL_KEYBOARD_KEY_STATE_RELEASED);
        held_.reset();
    }

    void send_key(std::uint32_t code, std::uint32_t state) {
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        const auto time = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        zwp_virtual_keyboard_v1_key(keyboard_.get(), static_cast<std::uint32_t>(time), code, state);
    }

    WaylandConnection& connection_;
    Proxy<zwp_virtual_keyboard_v1> keyboard_;
    std::chrono::steady_clock::time_point start_;
    std::optional<std::uint32_t> held_;
    std::unordered_map<Keysym, std::size_t> key_of_; // the keysyms of the keymap in use, and their keys
};

// The seat's input method: it commits text into the focused text field, whole characters however far beyond U+FFFF,
// where a key event's character may be cut to 16 bits (Chromium's is). The compositor lets clients take text input only
// while an input method is bound, and each client then turns it on for its focused field, so the poster binds one for
// each post that needs it. A seat has one at most: where the user's own (fcitx5, IBus) holds it, this one is
// unavailable.
class InputMethod {
public:
    explicit InputMethod(WaylandConnection& connection)
        : connection_(connection),
          method_(zwp_input_method_manager_v2_get_input_method(connection.input_methods(), connection.seat())) {
        zwp_input_method_v2_add_listener(method_.get(), &LISTENER, this);
        connection.roundtrip();
        // The focused client hears only now that it may take text input, and turns it on when it gets to it.
        const auto deadline = std::chrono::steady_clock::now() + FIRST_INPUT_METHOD_SETTLE;
        while (!active() && !unavailable_ && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            connection.roundtrip();
        }
    }
    ~InputMethod() {
        method_.reset();
        wl_display_roundtrip(connection_.display()); // errors here can no longer change the outcome
    }
    InputMethod(const InputMethod&) = delete;
    InputMethod& operator=(const InputMethod&) = delete;

    // Whether the focused client has a text field that takes text from the input method, as far as the compositor
    // has told.
    bool active() const { return active_ && !unavailable_; }
    bool unavailable() const { return unavailable_; }

    void commit(const std::string& text) {
        zwp_input_method_v2_commit_string(method_.get(), text.c_str());
        zwp_input_method_v2_commit(method_.get(), done_);
        connection_.roundtrip();
    }

private:
    static void activate(void* data, zwp_input_method_v2*) { static_cast<InputMethod*>(data)->pending_ = true; }
    static void deactivate(void* data, zwp_input_method_v2*) { static_cast<InputMethod*>(data)->pending_ = false; }
    static void surrounding_text(void*, zwp_input_method_v2*, const char*, std::uint32_t, std::uint32_t) {}
    static void text_change_cause(void*, zwp_input_method_v2*, std::uint32_t) {}
    static void content_type(void*, zwp_input_method_v2*, std::uint32_t, std::uint32_t) {}
    static void done(void* data, zwp_input_method_v2*) {
        auto* self = static_cast<InputMethod*>(data);
        self->active_ = self->pending_;
        ++self->done_;
    }
    static void unavailable(void* data, zwp_input_method_v2*) { static_cast<InputMethod*>(data)->unavailable_ = true; }
    static constexpr zwp_input_method_v2_listener LISTENER{
        activate, deactivate, surrounding_text, text_change_cause, content_type, done, unavailable};

    WaylandConnection& connection_;
    Proxy<zwp_input_method_v2> method_;
    bool pending_ = false; // activation, applied by the next done
    bool active_ = false;
    bool unavailable_ = false;
    std::uint32_t done_ = 0; // done events so far, which a commit names
};

bool beyond_basic_plane(std::u32string_view text) {
    return std::ranges::any_of(text, [](char32_t c) { return c > 0xffff; });
}

// A post's characters in order, as runs typed with keys and runs committed through the input method.
struct Run {
    std::vector<Keysym> keys;
    std::string text; // for the input method
};

// The most one commit carries: a Wayland message holds at most 4096 bytes.
constexpr std::size_t MAX_COMMIT_BYTES = 4000;

// A text that holds characters beyond U+FFFF goes whole through the input method where `through_input_method`: clients
// take committed text and key events on different paths, and Firefox applies a commit before the keys sent ahead of
// it. Every other text goes as keys.
std::vector<Run> runs_of(std::u32string_view text, bool through_input_method) {
    std::vector<Run> runs;
    if (!through_input_method || !beyond_basic_plane(text)) {
        Run keys;
        for (const char32_t character : text)
            keys.keys.push_back(keysym_for(character));
        runs.push_back(std::move(keys));
        return runs;
    }
    for (const char32_t code_point : text) {
        std::string character;
        append_utf8(character, code_point);
        if (runs.empty() || runs.back().text.size() + character.size() > MAX_COMMIT_BYTES)
            runs.emplace_back();
        runs.back().text += character;
    }
    return runs;
}

} // namespace

// The connection and its virtual keyboard, kept between posts.
class WaylandKeyPoster::Session {
public:
    explicit Session(const std::string& display_name) : connection_(display_name) {
        if (connection_.can_type())
            keyboard_.emplace(connection_);
    }
    bool can_type() const { return keyboard_ && connection_.can_type(); }
    VirtualKeyboard& keyboard() { return *keyboard_; }

    // The seat's input method where the compositor offers one that no other program holds, bound at the first call;
    // null otherwise.
    InputMethod* input_method() {
        if (!input_method_ && connection_.input_methods())
            input_method_.emplace(connection_);
        if (!input_method_ || input_method_->unavailable())
            return nullptr;
        connection_.roundtrip(); // the activation as it is now
        return &*input_method_;
    }
    void release_input_method() { input_method_.reset(); }

private:
    WaylandConnection connection_;
    std::optional<VirtualKeyboard> keyboard_;
    std::optional<InputMethod> input_method_;
};

// Lets go of the session's input method when a post ends, however it ends.
struct WaylandKeyPoster::InputMethodRelease {
    Session* session;
    ~InputMethodRelease() {
        if (session)
            session->release_input_method();
    }
};

WaylandKeyPoster::WaylandKeyPoster(const OwnWindow& own_window, std::string display_name)
    : own_window_(own_window), display_name_(std::move(display_name)) {}
WaylandKeyPoster::~WaylandKeyPoster() = default;

WaylandKeyPoster::Session& WaylandKeyPoster::session() {
    if (!session_ || !session_->can_type())
        session_.reset(); // the old connection goes before a new one comes
    if (!session_)
        session_ = std::make_unique<Session>(display_name_);
    if (!session_->can_type() || own_window_.active())
        not_ready();
    return *session_;
}

bool WaylandKeyPoster::trusted(bool) {
    return offers_virtual_keyboard(display_name_);
}

void WaylandKeyPoster::ready() {
    std::lock_guard guard(mutex_);
    session();
}

void WaylandKeyPoster::post(std::u32string_view text, Suffix suffix) {
    std::lock_guard guard(mutex_);
    Session& current = session();
    const bool beyond = beyond_basic_plane(text);
    InputMethod* const input_method = beyond ? current.input_method() : nullptr;
    // Bound only for the post that needs it: while it is bound, the user's own input method cannot take the seat, and
    // every change of the focused field is sent to it.
    const InputMethodRelease release{beyond ? &current : nullptr};
    std::vector<Run> runs = runs_of(text, input_method && input_method->active());
    if (const std::optional<Keysym> key = keysym_for(suffix))
        runs.push_back(Run{{*key}, {}});
    std::vector<Keysym> typed;
    for (const Run& run : runs)
        typed.insert(typed.end(), run.keys.begin(), run.keys.end());
    current.keyboard().prepare(typed);
    for (const Run& run : runs) {
        if (!run.text.empty())
            input_method->commit(run.text);
        else if (!run.keys.empty())
            current.keyboard().type(run.keys);
    }
}

void WaylandKeyPoster::give_back() {
    std::lock_guard guard(mutex_);
    if (session_)
        session_->release_input_method();
}

bool offers_virtual_keyboard(const std::string& display_name) {
    return WaylandConnection(display_name).can_type();
}

} // namespace ostrelle
