#include "app/platform_poster.h"

#include "posters/windows/windows_key_poster.h"

namespace ostrelle {

// On Windows the receiver types through SendInput.
std::unique_ptr<Injector> make_platform_poster(const std::filesystem::path&, const OwnWindow&) {
    return std::make_unique<WindowsKeyPoster>(system_win32_input());
}

} // namespace ostrelle
