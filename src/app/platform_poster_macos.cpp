#include "app/platform_poster.h"

#include "posters/macos/key_poster.h"

namespace ostrelle {

// On macOS the receiver types through Quartz Event Services.
std::unique_ptr<Injector> make_platform_poster(const std::filesystem::path&, const OwnWindow&) {
    return std::make_unique<KeyPoster>(system_quartz_input());
}

} // namespace ostrelle
