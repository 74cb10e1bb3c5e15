#include "app/platform_poster.h"

#include "app/poster_module.h"
#include "app/poster_on_first_use.h"

namespace ostrelle {

LinuxPoster choose_linux_poster(std::string_view session_type, std::string_view wayland_display,
                                bool offers_virtual_keyboard) {
    const bool wayland = session_type == "wayland" || (session_type != "x11" && !wayland_display.empty());
    if (!wayland)
        return LinuxPoster::x11;
    return offers_virtual_keyboard ? LinuxPoster::virtual_keyboard : LinuxPoster::portal;
}

std::unique_ptr<Injector> make_platform_poster(const std::filesystem::path& state_directory,
                                               const OwnWindow& own_window) {
    return std::make_unique<PosterOnFirstUse>(
        [state_directory, &own_window] { return poster_module().make_poster(state_directory, own_window); });
}

} // namespace ostrelle
