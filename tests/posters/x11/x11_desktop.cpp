#include "posters/x11/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

namespace ostrelle::testing {
namespace {

constexpr auto POLL = std::chrono::milliseconds(20);
constexpr auto WINDOW_MANAGER_START = std::chrono::seconds(30);

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(POLL);
    }
    return true;
}

// The bytes of WM_NAME, whatever its encoding (browsers set it as UTF8_STRING, which XFetchName does not return).
std::optional<std::string> window_name(Display* x, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, window, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format, &count, &remaining,
                           &data) != Success ||
        !data)
        return std::nullopt;
    XMemory<unsigned char> owned(data);
    if (format != 8)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(data), count);
}

Window find_titled(X11Display& display, Window under, const std::string& title) {
    Display* const x = display.get();
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, under, &root, &parent, &children, &count)) {
        display.take_error();
        return None;
    }
    XMemory<Window> owned(children);
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        const bool viewable = XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable;
        display.take_error();
        if (!viewable)
            continue;
        // Firefox puts the page's title first in its own.
        if (const auto name = window_name(x, children[i]); name && (*name == title || name->starts_with(title + " ")))
            return children[i];
        if (const Window found = find_titled(display, children[i], title); found != None)
            return found;
    }
    return None;
}

} // namespace

X11Desktop::X11Desktop(bool window_manager, bool loaded) {
    server_ = std::make_unique<Xvfb>();
    control_ = std::make_unique<X11Display>(server_->display());
    if (!control_->is_open())
        throw std::runtime_error("cannot connect to " + server_->display());
    if (window_manager) {
        if (!on_path("openbox"))
            throw std::runtime_error("openbox is not installed (package openbox)");
        window_manager_ =
            std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"}, environment());
        Display* const x = control_->get();
        const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
        const bool started = wait_until(
            [&] {
                Atom type = None;
                int format = 0;
                unsigned long count = 0, remaining = 0;
                unsigned char* data = nullptr;
                XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                   &remaining, &data);
                XMemory<unsigned char> owned(data);
                return count == 1;
            },
            WINDOW_MANAGER_START);
        if (!started)
            throw std::runtime_error("openbox did not start: " + window_manager_->standard_error());
    }
    // Each loop is our own child, so that the destructor's kill ends it, and it stops by itself should the test die.
    if (loaded)
        for (int i = 0; i < 2; ++i)
            busy_.push_back(std::make_unique<ChildProcess>(
                std::vector<std::string>{"sh", "-c", "while kill -0 \"$PPID\" 2>/dev/null; do :; done"}));
}

X11Desktop::~X11Desktop() = default;

std::map<std::string, std::string> X11Desktop::environment() const {
    return {{"DISPLAY", server_->display()},
            {"LANG", "C.UTF-8"},
            {"LC_ALL", "C.UTF-8"},
            {"HOME", files_.path().string()},
            {"XDG_CONFIG_HOME", (files_.path() / "config").string()},
            {"XDG_RUNTIME_DIR", files_.path().string()},
            {"NO_AT_BRIDGE", "1"},
            {"GDK_BACKEND", "x11"},
            {"QT_QPA_PLATFORM", "xcb"},
            {"QT_XKB_CONFIG_ROOT", "/usr/share/X11/xkb"}};
}

void X11Desktop::set_layout(const std::string& layout) {
    if (!on_path("setxkbmap"))
        throw std::runtime_error("setxkbmap is not installed (package x11-xkb-utils)");
    const auto done = run_to_end({"setxkbmap", "-display", display(), "-layout", layout});
    if (done.status != 0)
        throw std::runtime_error("setxkbmap " + layout + " failed: " + done.err);
}

Window X11Desktop::wait_for_window(const std::string& title, std::chrono::milliseconds timeout) {
    Window found = None;
    if (!wait_until(
            [&] {
                found = find_titled(*control_, DefaultRootWindow(control_->get()), title);
                return found != None;
            },
            timeout))
        throw std::runtime_error("no window titled \"" + title + "\" appeared");
    return found;
}

void X11Desktop::focus(Window window, std::chrono::milliseconds timeout) {
    Display* const x = control_->get();
    if (has_window_manager()) {
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = window;
        request.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
        request.xclient.format = 32;
        request.xclient.data.l[0] = 2; // from a pager: the window manager obeys without second thoughts
        request.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    } else {
        XSetInputFocus(x, window, RevertToParent, CurrentTime);
    }
    control_->sync();
    if (!wait_until([&] { return focus_within(window); }, timeout))
        throw std::runtime_error("the window did not get the focus");
}

bool X11Desktop::focus_within(Window window) {
    Display* const x = control_->get();
    Window focus = None;
    int revert_to = 0;
    XGetInputFocus(x, &focus, &revert_to);
    while (focus != None && focus != PointerRoot) {
        if (focus == window)
            return true;
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(x, focus, &root, &parent, &children, &count))
            break;
        XMemory<Window> owned(children);
        if (focus == root)
            break;
        focus = parent;
    }
    control_->take_error();
    return false;
}

} // namespace ostrelle::testing
