// sd-bus (libsystemd) speaks D-Bus here: it is on every systemd desktop that runs a portal, and its blocking calls
// with an explicit wait suit a poster that runs on the caller's thread without a main loop of its own.
#include "posters/portal/portal_key_poster.h"

#include "errors.h"
#include "localization/message_ids.h"
#include "localization/messages.h"
#include "platform/owner_only_files.h"
#include "posters/keysyms.h"
#include "posters/portal/gnome_input_sources.h"
#include "posters/wayland/compositor_keymap.h"
#include "posters/wayland/layout_typing.h"
#include "text/utf8.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace ostrelle {
namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";
constexpr const char* SESSION = "org.freedesktop.portal.Session";

constexpr std::uint32_t KEYBOARD_DEVICE = 1;
constexpr std::uint32_t PERSIST_UNTIL_REVOKED = 2;
constexpr std::uint32_t RESPONSE_SUCCESS = 0;
constexpr std::uint32_t KEY_RELEASED = 0;
constexpr std::uint32_t KEY_PRESSED = 1;
constexpr Keysym SHIFT_L = 0xffe1;

// KDE Plasma's keyboard service, which knows the layout the user has switched to.
constexpr const char* KDE_KEYBOARD_NAME = "org.kde.keyboard";
constexpr const char* KDE_KEYBOARD_PATH = "/Layouts";
constexpr const char* KDE_KEYBOARD_LAYOUTS = "org.kde.KeyboardLayouts";

// How long a post waits for the compositor's keymap: a headless seat gets its keyboard only with the portal's.
constexpr auto KEYMAP_WAIT = std::chrono::seconds(2);
// KDE's portal looks keysyms up in a keymap of its own, made at its first key with a default US layout and replaced
// by the compositor's a moment later. A Shift press makes it, and this pause lets the real one arrive.
constexpr auto KDE_KEYMAP_SETTLE = std::chrono::milliseconds(300);

// A request may wait for the user's answer to the portal's dialog.
constexpr auto REQUEST_TIMEOUT = std::chrono::minutes(2);
constexpr std::uint64_t CALL_TIMEOUT_USEC = 25'000'000;

// A suffix's key (enter or tab) as a failure names it.
std::string key_name(Suffix suffix) {
    return suffix == Suffix::tab ? "Tab" : "Enter";
}

[[noreturn]] void portal_missing() {
    throw RuntimeError(t(messages::PORTAL_MISSING));
}
[[noreturn]] void consent_refused() {
    throw PermissionError(t(messages::PORTAL_CONSENT_REFUSED));
}
[[noreturn]] void session_closed() {
    throw RuntimeError(t(messages::PORTAL_SESSION_CLOSED));
}
[[noreturn]] void layout_unknown() {
    throw OsError(t(messages::LAYOUT_UNKNOWN));
}
[[noreturn]] void not_on_layout(char32_t character) {
    std::string text;
    append_utf8(text, character);
    std::ostringstream code;
    code << "U+" << std::uppercase << std::hex << std::setw(4) << std::setfill('0')
         << static_cast<std::uint32_t>(character);
    throw OsError(t(messages::CHARACTER_NOT_ON_LAYOUT, {{"character", text}, {"code", code.str()}}));
}

// How the desktop's portal presses keys, as the session says which desktop it is.
PortalDesktop desktop_from_environment() {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP"); // a list such as "ubuntu:GNOME"
    std::istringstream names(desktops ? desktops : "");
    for (std::string name; std::getline(names, name, ':');)
        if (name == "KDE")
            return PortalDesktop::kde;
    return PortalDesktop::gnome;
}

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct SlotDeleter {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
struct MessageDeleter {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;
using Slot = std::unique_ptr<sd_bus_slot, SlotDeleter>;
using Message = std::unique_ptr<sd_bus_message, MessageDeleter>;

class BusError {
public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    sd_bus_error* get() { return &error_; }

private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

Bus open_bus(const std::string& address) {
    sd_bus* bus = nullptr;
    if (address.empty()) {
        if (sd_bus_open_user(&bus) < 0)
            return nullptr;
        return Bus(bus);
    }
    if (sd_bus_new(&bus) < 0)
        return nullptr;
    Bus owned(bus);
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0)
        return nullptr;
    return owned;
}

// The answers of a portal request that the poster reads.
struct Results {
    std::uint32_t response = 2;
    std::string session_handle;
    std::string restore_token;
    std::uint32_t devices = 0;
};

int read_results(sd_bus_message* message, Results& results) {
    int r = sd_bus_message_read(message, "u", &results.response);
    if (r < 0 || (r = sd_bus_message_enter_container(message, 'a', "{sv}")) < 0)
        return r;
    while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(message, "s", &key)) < 0)
            return r;
        const std::string name = key;
        const char* text = nullptr;
        if (name == "session_handle" || name == "restore_token") {
            if ((r = sd_bus_message_read(message, "v", "s", &text)) < 0)
                return r;
            (name == "session_handle" ? results.session_handle : results.restore_token) = text;
        } else if (name == "devices") {
            if ((r = sd_bus_message_read(message, "v", "u", &results.devices)) < 0)
                return r;
        } else if ((r = sd_bus_message_skip(message, "v")) < 0) {
            return r;
        }
        if ((r = sd_bus_message_exit_container(message)) < 0)
            return r;
    }
    return r < 0 ? r : sd_bus_message_exit_container(message);
}

// One option of a request, a text or a number.
struct Option {
    const char* name;
    std::variant<std::string, std::uint32_t> value;
};

std::optional<std::string> read_token(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string token;
    if (!in || !std::getline(in, token) || token.empty())
        return std::nullopt;
    return token;
}

// A token that cannot be kept only costs a dialog at the next start.
void keep_token(const std::filesystem::path& path, const std::string& token) {
    try {
        replace_owner_only_file(path, token + "\n");
    } catch (const OsError&) {
    }
}

} // namespace

// A started portal session with its bus connection. The desktop may close it at any time; `closed` says it has.
class PortalKeyPoster::Session {
public:
    Session(const std::string& bus_address, const std::filesystem::path& token_path, const std::string& display_name,
            KeymapSource keymap_source)
        : bus_(open_bus(bus_address)), desktop_(desktop_from_environment()), keymap_source_(std::move(keymap_source)) {
        if (!bus_)
            portal_missing();
        const char* unique_name = nullptr;
        if (sd_bus_get_unique_name(bus_.get(), &unique_name) < 0)
            portal_missing();
        sender_ = std::string(unique_name + 1); // ":1.42" becomes "1_42" in request paths
        std::replace(sender_.begin(), sender_.end(), '.', '_');

        Results created = request("CreateSession", {}, {Option{"session_handle_token", std::string("ostrelle")}});
        if (created.response != RESPONSE_SUCCESS || created.session_handle.empty())
            consent_refused();
        handle_ = created.session_handle;
        sd_bus_slot* slot = nullptr;
        if (sd_bus_match_signal(bus_.get(), &slot, nullptr, handle_.c_str(), SESSION, "Closed", on_closed, this) < 0)
            portal_missing();
        closed_slot_.reset(slot);

        const std::optional<std::string> token = read_token(token_path);
        std::vector<Option> selection{Option{"types", KEYBOARD_DEVICE}, Option{"persist_mode", PERSIST_UNTIL_REVOKED}};
        if (token)
            selection.push_back(Option{"restore_token", *token});
        if (request("SelectDevices", handle_, selection).response != RESPONSE_SUCCESS)
            consent_refused();
        const Results started = request("Start", handle_, {}, true);
        if (started.response != RESPONSE_SUCCESS || (started.devices & KEYBOARD_DEVICE) == 0)
            consent_refused();
        if (!started.restore_token.empty())
            keep_token(token_path, started.restore_token);
        // Bound after Start: until the portal's virtual keyboard exists, a headless seat may have none.
        if (!keymap_source_)
            compositor_keymap_ = std::make_unique<CompositorKeymap>(display_name);
        if (desktop_ == PortalDesktop::kde) {
            send_keysym(SHIFT_L, KEY_PRESSED);
            send_keysym(SHIFT_L, KEY_RELEASED);
            std::this_thread::sleep_for(KDE_KEYMAP_SETTLE);
        }
    }

    ~Session() {
        if (!closed_ && !handle_.empty()) // tells the desktop that keyboard control has ended
            sd_bus_call_method(bus_.get(), PORTAL_NAME, handle_.c_str(), SESSION, "Close", nullptr, nullptr, "");
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Handles whatever the bus has sent meanwhile, such as the desktop closing the session.
    bool closed() {
        while (sd_bus_process(bus_.get(), nullptr) > 0) {
        }
        return closed_;
    }

    // What the desktop's active layout types now. OsError messages::LAYOUT_UNKNOWN when its keymap cannot be read.
    const LayoutTyping& layout() {
        const std::optional<std::string> keymap =
            keymap_source_ ? keymap_source_() : compositor_keymap_->current(KEYMAP_WAIT);
        if (!keymap)
            layout_unknown();
        try {
            if (!layout_ || keymap_ != *keymap) {
                layout_.reset();
                layout_count_ = keymap_layout_count(*keymap);
                keymap_ = *keymap;
            }
            const std::optional<std::uint32_t> active = active_layout();
            if (!layout_ || active_ != active) {
                layout_.reset();
                layout_.emplace(*keymap, desktop_, active);
                active_ = active;
            }
        } catch (const ValueError&) {
            layout_.reset();
            keymap_.clear();
            layout_unknown();
        }
        return *layout_;
    }

    // False when the portal refused the key.
    bool send_keysym(Keysym keysym, std::uint32_t state) {
        BusError error;
        return sd_bus_call_method(bus_.get(), PORTAL_NAME, PORTAL_PATH, REMOTE_DESKTOP, "NotifyKeyboardKeysym",
                                  error.get(), nullptr, "oa{sv}iu", handle_.c_str(), 0,
                                  static_cast<std::int32_t>(keysym), state) >= 0;
    }

private:
    // The layout the user has switched to: the only one, or as KDE Plasma's keyboard service or GNOME's input-source
    // settings tell it. None where they do not.
    std::optional<std::uint32_t> active_layout() {
        if (layout_count_ == 1)
            return 0;
        if (desktop_ == PortalDesktop::gnome)
            return gnome_active_layout(layout_count_);
        BusError error;
        sd_bus_message* raw = nullptr;
        if (sd_bus_call_method(bus_.get(), KDE_KEYBOARD_NAME, KDE_KEYBOARD_PATH, KDE_KEYBOARD_LAYOUTS, "getLayout",
                               error.get(), &raw, "") < 0)
            return std::nullopt;
        const Message reply(raw);
        std::uint32_t layout = 0;
        if (sd_bus_message_read(reply.get(), "u", &layout) < 0)
            return std::nullopt;
        return layout;
    }

    static int on_closed(sd_bus_message*, void* data, sd_bus_error*) {
        static_cast<Session*>(data)->closed_ = true;
        return 0;
    }
    static int on_response(sd_bus_message* message, void* data, sd_bus_error*) {
        auto* results = static_cast<std::optional<Results>*>(data);
        Results read;
        if (read_results(message, read) < 0)
            read.response = 2;
        *results = read;
        return 0;
    }

    // Calls a portal method that answers through a Request object and waits for its Response. The match is made
    // before the call, on the path the portal derives from our handle token, so no answer can come unseen.
    Results request(const char* method, const std::string& session, const std::vector<Option>& options,
                    bool with_parent_window = false) {
        const std::string token = "ostrelle" + std::to_string(++requests_);
        const std::string path = std::string(PORTAL_PATH) + "/request/" + sender_ + "/" + token;
        std::optional<Results> results;
        sd_bus_slot* slot = nullptr;
        if (sd_bus_match_signal(bus_.get(), &slot, nullptr, path.c_str(), REQUEST, "Response", on_response, &results) <
            0)
            portal_missing();
        const Slot response_slot(slot);

        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_method_call(bus_.get(), &raw, PORTAL_NAME, PORTAL_PATH, REMOTE_DESKTOP, method) < 0)
            portal_missing();
        const Message call(raw);
        if (!session.empty())
            sd_bus_message_append(call.get(), "o", session.c_str());
        if (with_parent_window)
            sd_bus_message_append(call.get(), "s", "");
        sd_bus_message_open_container(call.get(), 'a', "{sv}");
        sd_bus_message_append(call.get(), "{sv}", "handle_token", "s", token.c_str());
        for (const Option& option : options) {
            if (const auto* text = std::get_if<std::string>(&option.value))
                sd_bus_message_append(call.get(), "{sv}", option.name, "s", text->c_str());
            else
                sd_bus_message_append(call.get(), "{sv}", option.name, "u", std::get<std::uint32_t>(option.value));
        }
        if (sd_bus_message_close_container(call.get()) < 0)
            portal_missing();
        BusError error;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call(bus_.get(), call.get(), CALL_TIMEOUT_USEC, error.get(), &reply) < 0)
            portal_missing(); // no portal, or one without the remote desktop
        const Message owned_reply(reply);

        const auto deadline = std::chrono::steady_clock::now() + REQUEST_TIMEOUT;
        while (!results) {
            const int processed = sd_bus_process(bus_.get(), nullptr);
            if (processed < 0)
                portal_missing();
            if (processed > 0)
                continue;
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero())
                consent_refused(); // no answer from the user in time
            sd_bus_wait(bus_.get(), static_cast<std::uint64_t>(
                                        std::chrono::duration_cast<std::chrono::microseconds>(left).count()));
        }
        return *results;
    }

    Bus bus_;
    PortalDesktop desktop_;
    KeymapSource keymap_source_;
    std::unique_ptr<CompositorKeymap> compositor_keymap_;
    // The layout last worked out, and what it was worked out from.
    std::optional<LayoutTyping> layout_;
    std::string keymap_;
    std::uint32_t layout_count_ = 0;
    std::optional<std::uint32_t> active_;
    std::string sender_;
    std::string handle_;
    int requests_ = 0;
    Slot closed_slot_;
    bool closed_ = false;
};

PortalKeyPoster::PortalKeyPoster(std::filesystem::path state_directory, const OwnWindow& own_window,
                                 std::string bus_address, std::string display_name)
    : token_path_(std::move(state_directory) / PORTAL_TOKEN_FILE), own_window_(own_window),
      bus_address_(std::move(bus_address)), display_name_(std::move(display_name)) {}

PortalKeyPoster::PortalKeyPoster(std::filesystem::path state_directory, const OwnWindow& own_window,
                                 std::string bus_address, KeymapSource keymap_source)
    : token_path_(std::move(state_directory) / PORTAL_TOKEN_FILE), own_window_(own_window),
      bus_address_(std::move(bus_address)), keymap_source_(std::move(keymap_source)) {}

PortalKeyPoster::~PortalKeyPoster() = default;

bool PortalKeyPoster::trusted(bool prompt) {
    std::lock_guard guard(mutex_);
    if (session_ && !session_->closed())
        return true;
    session_.reset();
    refusal_.clear();
    if (!prompt && !read_token(token_path_))
        return false; // only a kept token may start a session without asking
    try {
        session_ = std::make_unique<Session>(bus_address_, token_path_, display_name_, keymap_source_);
        refusal_.clear();
        return true;
    } catch (const Error& error) {
        refusal_ = error.what();
        return false;
    }
}

PortalKeyPoster::Session& PortalKeyPoster::open_session() {
    if (!session_ || session_->closed())
        session_closed();
    if (own_window_.active())
        throw RuntimeError(t(messages::NO_TARGET_WINDOW));
    return *session_;
}

void PortalKeyPoster::ready() {
    std::lock_guard guard(mutex_);
    open_session();
}

void PortalKeyPoster::post(std::u32string_view text, Suffix suffix) {
    std::lock_guard guard(mutex_);
    Session& session = open_session();
    const LayoutTyping& layout = session.layout();
    std::vector<std::pair<Keysym, std::string>> keys; // keysym, and what it types as the user reads it
    for (const char32_t code_point : text) {
        const std::optional<Keysym> keysym = layout.keysym_for(code_point);
        if (!keysym)
            not_on_layout(code_point); // before any key: a scan arrives whole or not at all
        std::string character;
        append_utf8(character, code_point);
        keys.emplace_back(*keysym, character);
    }
    if (const std::optional<Keysym> key = keysym_for(suffix))
        keys.emplace_back(*key, key_name(suffix));
    for (const auto& [keysym, character] : keys) {
        const bool pressed = session.send_keysym(keysym, KEY_PRESSED);
        const bool released = pressed && session.send_keysym(keysym, KEY_RELEASED);
        if (pressed && !released)
            session.send_keysym(keysym, KEY_RELEASED); // one more try, so that no key stays down
        if (session.closed())
            session_closed();
        if (!released)
            throw OsError(t(messages::PORTAL_CANNOT_TYPE_CHARACTER, {{"character", character}}));
    }
}

std::string PortalKeyPoster::refusal() const {
    std::lock_guard guard(mutex_);
    return refusal_;
}

bool offers_portal_keyboard(const std::string& bus_address) {
    const Bus bus = open_bus(bus_address);
    if (!bus)
        return false;
    BusError error;
    std::uint32_t types = 0;
    return sd_bus_get_property_trivial(bus.get(), PORTAL_NAME, PORTAL_PATH, REMOTE_DESKTOP, "AvailableDeviceTypes",
                                       error.get(), 'u', &types) >= 0 &&
           (types & KEYBOARD_DEVICE) != 0;
}

} // namespace ostrelle
