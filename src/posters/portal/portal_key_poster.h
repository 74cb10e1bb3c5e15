#pragma once

#include "posters/injector.h"
#include "posters/own_window.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ostrelle {

// Types text through the desktop's remote-desktop portal (org.freedesktop.portal.RemoteDesktop on the session bus,
// keyboard only), as GNOME and KDE Plasma offer it under Wayland. Arming starts a portal session, which asks the user
// once; the portal's restore token is kept in the state directory (owner-only) so that later starts need no new
// dialog where the portal allows it. The portals type only keysyms that the active keyboard layout has, and drop any
// other without an error; so the poster reads the compositor's keymap, sends each character as the keysym the layout
// has for it, and refuses a text with a character the layout cannot type before its first key.
class PortalKeyPoster : public Injector {
public:
    // The compositor's keymap text, or none where it cannot be read.
    using KeymapSource = std::function<std::optional<std::string>()>;

    // state_directory: where the restore token is kept. own_window: whether the receiver's window is in front, which
    // the portal does not tell; it must outlive the poster. bus_address: the session bus to use; empty means the
    // user's. display_name: the Wayland compositor whose keymap is read; empty means $WAYLAND_DISPLAY. The desktop
    // (how its portal presses keys) is told by $XDG_CURRENT_DESKTOP.
    PortalKeyPoster(std::filesystem::path state_directory, const OwnWindow& own_window, std::string bus_address = {},
                    std::string display_name = {});
    // The same with the keymap from `keymap_source` instead of a compositor's.
    PortalKeyPoster(std::filesystem::path state_directory, const OwnWindow& own_window, std::string bus_address,
                    KeymapSource keymap_source);
    ~PortalKeyPoster() override;

    // Starts the portal session unless one runs. With `prompt` the portal may ask the user; without it a session is
    // started only from a kept restore token. False when the portal is missing, the user refuses, or the keyboard is
    // not granted; refusal() then says why.
    bool trusted(bool prompt) override;
    // RuntimeError messages::NO_TARGET_WINDOW while the receiver's own window is active;
    // messages::PORTAL_SESSION_CLOSED when the desktop closed the session (or none was started).
    void ready() override;
    // Fails like ready before any key; so it does, with OsError messages::CHARACTER_NOT_ON_LAYOUT naming the first
    // character the active layout cannot type, or messages::LAYOUT_UNKNOWN when the keymap cannot be read. OsError
    // messages::PORTAL_CANNOT_TYPE_CHARACTER naming the character when the portal refuses a key,
    // messages::PORTAL_SESSION_CLOSED when the session closes midway. A key that went down is always sent up again,
    // if the portal still listens.
    void post(std::u32string_view text, Suffix suffix) override;
    std::string refusal() const override;

private:
    class Session;
    Session& open_session(); // the running session, or RuntimeError

    std::filesystem::path token_path_;
    const OwnWindow& own_window_;
    std::string bus_address_;
    std::string display_name_;
    KeymapSource keymap_source_; // empty: the compositor's, read through the session's own connection
    mutable std::mutex mutex_;   // guards everything below: arming comes from the window, posts from sessions
    std::unique_ptr<Session> session_;
    std::string refusal_;
};

// Whether the session bus has a remote-desktop portal that offers a keyboard; asks the user nothing.
bool offers_portal_keyboard(const std::string& bus_address = {});

// The file that keeps the portal's restore token inside the state directory.
inline constexpr const char* PORTAL_TOKEN_FILE = "portal-restore-token";

} // namespace ostrelle
