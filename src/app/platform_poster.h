#pragma once

#include "posters/injector.h"
#include "posters/own_window.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace ostrelle {

// The poster for the session this program runs in, chosen where the program is assembled: one per system, and at
// run time where a system has several. state_directory: where a poster keeps what it must remember between starts.
// own_window: whether the receiver's window is in front, for posters that cannot see the focus; it must outlive the
// poster.
std::unique_ptr<Injector> make_platform_poster(const std::filesystem::path& state_directory,
                                               const OwnWindow& own_window);

// The posters of a Linux desktop session.
enum class LinuxPoster { x11, virtual_keyboard, portal };

// Which poster serves a session: a Wayland session (XDG_SESSION_TYPE "wayland", or WAYLAND_DISPLAY set where the
// session type says nothing else) types through the compositor's virtual keyboard where it offers one, else through
// the remote-desktop portal; any other session through X11.
LinuxPoster choose_linux_poster(std::string_view session_type, std::string_view wayland_display,
                                bool offers_virtual_keyboard);

} // namespace ostrelle
