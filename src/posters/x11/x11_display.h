#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace ostrelle {

// Frees memory that Xlib handed over (XFree).
struct XFreeDeleter {
    void operator()(void* memory) const noexcept {
        if (memory)
            XFree(memory);
    }
};
template <typename T> using XMemory = std::unique_ptr<T, XFreeDeleter>;

// One connection to an X server, closed with the object. Protocol errors on it are recorded instead of ending the
// process (Xlib's default), so that a refused request becomes a failure of the operation that sent it.
class X11Display {
public:
    // Connects to `name`, or to $DISPLAY when it is empty; is_open() tells whether that worked.
    explicit X11Display(const std::string& name = {});
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    bool is_open() const noexcept { return display_ != nullptr; }
    Display* get() const noexcept { return display_; }

    // Waits until the server has handled every request sent so far; false when any request since the last call of
    // sync or take_error failed.
    bool sync();
    // Whether a request failed since the last call of sync or take_error (handled requests only), and forgets it.
    bool take_error();

private:
    Display* display_ = nullptr;
};

} // namespace ostrelle
