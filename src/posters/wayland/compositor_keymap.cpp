#include "posters/wayland/compositor_keymap.h"

#include <wayland-client.h>

#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace ostrelle {
namespace {

template <typename T, void (*destroy)(T*)> struct ProxyDeleter {
    void operator()(T* proxy) const { destroy(proxy); }
};
template <typename T, void (*destroy)(T*)> using Proxy = std::unique_ptr<T, ProxyDeleter<T, destroy>>;

// Between two looks at the compositor while waiting for its first keymap.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);

// wl_keyboard.keymap hands over a file of the text and its terminating zero. Mapped privately, as version 7 requires.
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

class CompositorKeymap::Connection {
public:
    explicit Connection(const std::string& name) : display_(wl_display_connect(name.empty() ? nullptr : name.c_str())) {
        if (!display_)
            return;
        registry_.reset(wl_display_get_registry(display_.get()));
        wl_registry_add_listener(registry_.get(), &REGISTRY_LISTENER, this);
    }

    // Takes in whatever the compositor has sent; false when the connection is gone.
    bool dispatch() { return display_ && wl_display_roundtrip(display_.get()) >= 0; }
    const std::optional<std::string>& keymap() const { return keymap_; }

private:
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        auto* self = static_cast<Connection*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) != 0 || self->seat_)
            return;
        // Version 5 has every keyboard event a listener below answers; later ones add none we need.
        const std::uint32_t bound = version < 5 ? version : 5;
        self->seat_.reset(static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, bound)));
        wl_seat_add_listener(self->seat_.get(), &SEAT_LISTENER, self);
    }
    static void global_remove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener REGISTRY_LISTENER{global, global_remove};

    static void capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
        auto* self = static_cast<Connection*>(data);
        const bool has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
        if (has_keyboard && !self->keyboard_) {
            self->keyboard_.reset(wl_seat_get_keyboard(seat));
            wl_keyboard_add_listener(self->keyboard_.get(), &KEYBOARD_LISTENER, self);
        } else if (!has_keyboard) {
            self->keyboard_.reset();
        }
    }
    static void seat_name(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener SEAT_LISTENER{capabilities, seat_name};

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

    static void release_keyboard(wl_keyboard* keyboard) {
        if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(keyboard);
        else
            wl_keyboard_destroy(keyboard);
    }

    std::optional<std::string> keymap_;
    // Members are destroyed in reverse order: the proxies before the connection they live on.
    Proxy<wl_display, wl_display_disconnect> display_;
    Proxy<wl_registry, wl_registry_destroy> registry_;
    Proxy<wl_seat, wl_seat_destroy> seat_;
    Proxy<wl_keyboard, release_keyboard> keyboard_;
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
