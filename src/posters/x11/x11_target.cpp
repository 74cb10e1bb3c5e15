#include "posters/x11/x11_target.h"

#include "errors.h"
#include "localization/message_ids.h"
#include "localization/messages.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace ostrelle {
namespace {

[[noreturn]] void not_ready() {
    throw RuntimeError(t(messages::NO_TARGET_WINDOW));
}

// One 32-bit value of a window property, or nothing when the window lacks it (or is gone).
std::optional<unsigned long> property_value(X11Display& display, Window window, const char* name, Atom type) {
    const Atom property = XInternAtom(display.get(), name, True);
    if (property == None)
        return std::nullopt;
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display.get(), window, property, 0, 1, False, type, &actual_type, &format,
                                          &count, &remaining, &data);
    XMemory<unsigned char> owned(data);
    display.take_error(); // a window that vanished meanwhile just has no value
    if (status != Success || actual_type != type || format != 32 || count != 1 || !data)
        return std::nullopt;
    return *reinterpret_cast<unsigned long*>(data); // Xlib hands format-32 data over as longs
}

// The parent of `window`, or None at the root (or when the window is gone).
Window parent_of(X11Display& display, Window window) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    const Status found = XQueryTree(display.get(), window, &root, &parent, &children, &count);
    XMemory<Window> owned(children);
    display.take_error();
    return found && parent != root ? parent : None;
}

// The process that owns `window`: the _NET_WM_PID of the window or its nearest ancestor that has one.
std::optional<unsigned long> owner_pid(X11Display& display, Window window) {
    for (; window != None; window = parent_of(display, window))
        if (const auto pid = property_value(display, window, "_NET_WM_PID", XA_CARDINAL))
            return pid;
    return std::nullopt;
}

// `window` or its nearest ancestor that answers pings.
Window pinged_window(X11Display& display, Window window) {
    for (; window != None; window = parent_of(display, window))
        if (answers_ping(display, window))
            return window;
    return None;
}

} // namespace

bool offers_xtest(X11Display& display) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    return display.is_open() && XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor);
}

Window focus_window(X11Display& display) {
    Window focus = None;
    int revert_to = 0;
    XGetInputFocus(display.get(), &focus, &revert_to);
    return focus;
}

KeyTarget find_target(X11Display& display) {
    if (!offers_xtest(display))
        not_ready();
    const Window root = DefaultRootWindow(display.get());
    const Window focus = focus_window(display);
    const bool focus_is_window = focus != None && focus != PointerRoot && focus != root;
    // Without a window manager there is no _NET_ACTIVE_WINDOW; with one, the focus may sit on a frame it made.
    const auto active = property_value(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    const Window active_window = active ? static_cast<Window>(*active) : None;
    if (!focus_is_window && active_window == None)
        not_ready();
    std::optional<unsigned long> pid = focus_is_window ? owner_pid(display, focus) : std::nullopt;
    if (!pid && active_window != None)
        pid = owner_pid(display, active_window);
    if (pid && *pid == static_cast<unsigned long>(::getpid()))
        not_ready();
    return KeyTarget{focus, focus_is_window ? pinged_window(display, focus) : None};
}

bool answers_ping(X11Display& display, Window window) {
    Display* const x = display.get();
    Atom* protocols = nullptr;
    int count = 0;
    const Status found = XGetWMProtocols(x, window, &protocols, &count);
    XMemory<Atom> owned(protocols);
    display.take_error();
    const Atom ping = XInternAtom(x, "_NET_WM_PING", False);
    return found && std::find(protocols, protocols + count, ping) != protocols + count;
}

bool ping(X11Display& display, Window window, std::chrono::milliseconds timeout) {
    static std::atomic<long> next_token{0};
    const long token = ++next_token;
    Display* const x = display.get();
    const Window root = DefaultRootWindow(x);
    // The answer comes to the root window, with SubstructureNotify (GTK) or StructureNotify (Qt) in its mask.
    XSelectInput(x, root, SubstructureNotifyMask | StructureNotifyMask);
    const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
    const Atom ping_atom = XInternAtom(x, "_NET_WM_PING", False);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = protocols;
    request.xclient.format = 32;
    request.xclient.data.l[0] = static_cast<long>(ping_atom);
    request.xclient.data.l[1] = token; // stands where a window manager puts a timestamp
    request.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(x, window, False, NoEventMask, &request);
    if (!display.sync())
        return false; // the window is gone
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        XEvent answer;
        while (XCheckTypedWindowEvent(x, root, ClientMessage, &answer)) {
            const XClientMessageEvent& message = answer.xclient;
            if (message.message_type == protocols && message.data.l[0] == static_cast<long>(ping_atom) &&
                message.data.l[1] == token && message.data.l[2] == static_cast<long>(window))
                return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd readable{ConnectionNumber(x), POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(left.count()) + 1);
        XEventsQueued(x, QueuedAfterReading);
    }
}

} // namespace ostrelle
