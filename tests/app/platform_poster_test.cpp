// Which poster a Linux session gets, from its session type, its Wayland socket and what the compositor offers.
#include "app/platform_poster.h"

#include <gtest/gtest.h>

namespace ostrelle {
namespace {

struct ChoiceCase {
    const char* name;
    const char* session_type;
    const char* wayland_display;
    bool offers_virtual_keyboard;
    LinuxPoster expected;
};

constexpr ChoiceCase CHOICES[] = {
    {"x11_session", "x11", "", false, LinuxPoster::x11},
    {"x11_session_with_a_stray_wayland_socket", "x11", "wayland-0", true, LinuxPoster::x11},
    {"sway", "wayland", "wayland-1", true, LinuxPoster::virtual_keyboard},
    {"gnome_or_kde", "wayland", "wayland-0", false, LinuxPoster::portal},
    {"wayland_socket_without_session_type", "", "wayland-0", true, LinuxPoster::virtual_keyboard},
    {"wayland_session_type_without_socket", "wayland", "", false, LinuxPoster::portal},
    {"tty_without_anything", "tty", "", false, LinuxPoster::x11},
    {"nothing_known", "", "", false, LinuxPoster::x11},
};

TEST(LinuxPosterChoice, FollowsTheSessionAndTheCompositor) {
    for (const ChoiceCase& c : CHOICES)
        EXPECT_EQ(choose_linux_poster(c.session_type, c.wayland_display, c.offers_virtual_keyboard), c.expected)
            << c.name;
}

} // namespace
} // namespace ostrelle
