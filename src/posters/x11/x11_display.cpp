#include "posters/x11/x11_display.h"

#include <map>
#include <mutex>

namespace ostrelle {
namespace {

// Xlib has one error handler per process: ours records errors of our own connections and hands every other
// connection's errors to whichever handler was there before.
struct ErrorRegistry {
    std::mutex lock;
    std::map<Display*, bool> failed;
    XErrorHandler previous = nullptr;
};

ErrorRegistry& registry() {
    static ErrorRegistry instance;
    return instance;
}

int record_error(Display* display, XErrorEvent* error) {
    ErrorRegistry& errors = registry();
    XErrorHandler previous = nullptr;
    {
        std::lock_guard guard(errors.lock);
        if (const auto found = errors.failed.find(display); found != errors.failed.end()) {
            found->second = true;
            return 0;
        }
        previous = errors.previous;
    }
    return previous ? previous(display, error) : 0;
}

void install_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        ErrorRegistry& errors = registry();
        std::lock_guard guard(errors.lock);
        errors.previous = XSetErrorHandler(record_error);
    });
}

} // namespace

X11Display::X11Display(const std::string& name) {
    install_handler();
    display_ = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (display_) {
        ErrorRegistry& errors = registry();
        std::lock_guard guard(errors.lock);
        errors.failed[display_] = false;
    }
}

X11Display::~X11Display() {
    if (!display_)
        return;
    XCloseDisplay(display_);
    ErrorRegistry& errors = registry();
    std::lock_guard guard(errors.lock);
    errors.failed.erase(display_);
}

bool X11Display::sync() {
    XSync(display_, False);
    return !take_error();
}

bool X11Display::take_error() {
    ErrorRegistry& errors = registry();
    std::lock_guard guard(errors.lock);
    bool& failed = errors.failed[display_];
    const bool result = failed;
    failed = false;
    return result;
}

} // namespace ostrelle
