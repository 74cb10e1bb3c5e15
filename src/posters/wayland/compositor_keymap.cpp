#include "posters/wayland/compositor_keymap.h"

#include "errors.h"
#include "posters/wayland/wayland_connection.h"

#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace ostrelle {
namespace {

// Between two looks at the compositor while waiting for its first keymap.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);

// wl_keyboard.keymap hands over a file of the text and its terminating zero, to be mapped privately.
std::optional<std::string> read_keymap_file(int fd, std::uint32_t size) {
    std::optional<std::string> text;
    if (size > 0) {
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            const char* bytes = static_cast<const char*>(mapped);
            text.emplace(bytes, ::strnlen(bytes, size));
            ::munmap(mapped, size);
        }
    }
    ::close(fd);
    return text;
}

} // namespace

// The seat's keyboard, asked for once the seat has one, and the keymap it was last sent.
class CompositorKeymap::Connection {
public:
    explicit Connection(const std::string& name) : connection_(name) {}

    // Takes in whatever the compositor has sent; false when it cannot be reached.
    bool dispatch() {
        try {
            connection_.roundtrip();
            if (!keyboard_ && connection_.seat() && connection_.seat_has_keyboard()) {
                keyboard_.reset(wl_seat_get_keyboard(connection_.seat()));
                wl_keyboard_add_listener(keyboard_.get(), &KEYBOARD_LISTENER, this);
                connection_.roundtrip();
            }
            return true;
        } catch (const OsError&) {
            return false;
        }
    }
    const std::optional<std::string>& keymap() const { return keymap_; }

private:
    static void keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
        auto* self = static_cast<Connection*>(data);
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
            ::close(fd);
            return;
        }
        if (std::optional<std::string> text = read_keymap_file(fd, size))
            self->keymap_ = std::move(text);
    }
    static void enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
    static void modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t) {}
    static void repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
    static constexpr wl_keyboard_listener KEYBOARD_LISTENER{keymap, enter, leave, key, modifiers, repeat_info};

    std::optional<std::string> keymap_;
    WaylandConnection connection_;
    Proxy<wl_keyboard> keyboard_; // before the connection it lives on
};

CompositorKeymap::CompositorKeymap(const std::string& display_name)
    : connection_(std::make_unique<Connection>(display_name)) {}

CompositorKeymap::~CompositorKeymap() = default;

std::optional<std::string> CompositorKeymap::current(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (connection_->dispatch()) {
        if (connection_->keymap() || std::chrono::steady_clock::now() >= deadline)
            return connection_->keymap();
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    return std::nullopt;
}

} // namespace ostrelle
