#pragma once

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ostrelle::testing {

enum class Desktop { gnome, kde };

// A real desktop, headless, as a new user's would run: GNOME (mutter and xdg-desktop-portal-gnome) or KDE Plasma
// (KWin and xdg-desktop-portal-kde), then xdg-desktop-portal, all on a private session bus with a runtime folder and a
// home of their own, with one keyboard layout, and a GTK 4 text field of ours as the focused client. Under GNOME a
// helper holds a keyboard on the seat and answers the portal's dialog over the accessibility bus (see
// clients/gnome_user.py). Everything runs as this process's user, or with `unprivileged` as the user nobody (which
// needs root). A program that is installed but does not come up throws std::runtime_error with every log.
class DesktopSession {
public:
    // layout: an XKB layout name ("us", "ru", "fr").
    DesktopSession(Desktop desktop, const std::string& layout, bool unprivileged);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // The programs of that desktop that are not installed, empty when it can run.
    static std::vector<std::string> missing(Desktop desktop);

    const std::string& bus_address() const { return bus_address_; }
    // The environment of the desktop's programs (the bus, the runtime folder, the home, XDG_CURRENT_DESKTOP, the
    // display's name), which a program of the desktop's user started there has too.
    std::map<std::string, std::string> environment() const;
    // The compositor's socket, an absolute path that wl_display_connect takes.
    std::string display() const { return (runtime_ / DISPLAY_NAME).string(); }
    // The text field's whole text.
    std::string text() const;
    // Waits until the field holds at least `size` bytes after its first `offset` (or the time is up), then a little
    // longer so that extra bytes would show, and returns the bytes after `offset`.
    std::string text_after(std::size_t offset, std::size_t size,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Waits until the desktop has closed every portal session, as it has before a user arms again: when a session
    // starts while the last one is still closing, xdg-desktop-portal-gnome 43 can crash (a null object path).
    void wait_until_sessions_closed();
    // What every program of the desktop has written, for a failure's message.
    std::string log() const;

    static constexpr const char* DISPLAY_NAME = "wayland-test";

private:
    // Starts a program of the desktop as its user, in its environment plus `extra`, its output into logs/`name`.
    void start(const std::string& name, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& extra = {});
    // Waits until `condition` holds; throws with every log when the time is up or the last program started ended.
    template <typename Condition> void wait_until(const std::string& what, Condition condition);
    void wait_for_bus_name(const std::string& name);
    bool owns_name(const std::string& name) const;

    Desktop desktop_;
    bool unprivileged_;
    TempDir directory_;
    std::filesystem::path runtime_;
    std::filesystem::path home_;
    std::filesystem::path logs_;
    std::string bus_address_;
    std::map<std::string, std::string> environment_;
    std::vector<std::pair<std::string, std::unique_ptr<ChildProcess>>> programs_; // in the order started
};

} // namespace ostrelle::testing
