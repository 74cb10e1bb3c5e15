// A small X client for the key poster tests: one window that takes the keyboard focus and writes to standard output
// exactly what its key presses produce, translated the way an ordinary client translates them (an input context
// and Xutf8LookupString). Return and Tab appear as "[Return]" and "[Tab]" followed by a line feed, a key press that
// produces no keysym as "[NoSymbol]". It prints "ready" once its window has the focus and runs until killed. Like
// toolkit windows it answers _NET_WM_PING, unless started with "--no-ping". With "--show-order" it also writes
// "[ping]" when it answers a ping and "[map]" when it learns of a keyboard change, in the order it handles them.
// With "--stall-after-first-text" it stops handling events for a few seconds after it first writes text, as a busy
// client does, so that a test can act while the poster waits for it in the middle of a long text.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "x_text_sink: %s\n", what);
    return 1;
}

void write_all(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(1, text.data() + done, text.size() - done);
        if (count <= 0)
            return;
        done += static_cast<std::size_t>(count);
    }
}

} // namespace

int main(int argc, char** argv) {
    bool pings = true, show_order = false, stall = false;
    for (int i = 1; i < argc; ++i) {
        pings = pings && std::string(argv[i]) != "--no-ping";
        show_order = show_order || std::string(argv[i]) == "--show-order";
        stall = stall || std::string(argv[i]) == "--stall-after-first-text";
    }
    if (!std::setlocale(LC_ALL, "C.UTF-8"))
        return fail("no C.UTF-8 locale");
    XSetLocaleModifiers("@im=none");
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return fail("cannot open the display");
    // Xlib reads the keyboard map when something is first looked up, and only from then on does the server tell of
    // changes; toolkits look keys up as they start, and so does this client.
    XKeysymToKeycode(display, XK_Shift_L);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    Atom protocols[] = {ping};
    if (pings)
        XSetWMProtocols(display, window, protocols, 1);
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask | FocusChangeMask);
    XIM input_method = XOpenIM(display, nullptr, nullptr, nullptr);
    if (!input_method)
        return fail("no input method");
    XIC context = XCreateIC(input_method, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window,
                            XNFocusWindow, window, nullptr);
    if (!context)
        return fail("no input context");
    XMapWindow(display, window);
    for (XEvent event; XWindowEvent(display, window, StructureNotifyMask, &event), event.type != MapNotify;) {
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSetICFocus(context);
    XSync(display, False);
    write_all("ready\n");

    std::string out;
    // Writes what was typed so far; the first time, stalls if asked to.
    const auto flush = [&] {
        write_all(out);
        out.clear();
        if (stall) {
            stall = false;
            std::this_thread::sleep_for(std::chrono::seconds(3));
        }
    };
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (XFilterEvent(&event, None))
            continue;
        if (event.type == ClientMessage && pings && static_cast<Atom>(event.xclient.data.l[0]) == ping) {
            // Answered in order with the key presses before it, which is what the ping asks.
            if (show_order)
                out += "[ping]";
            if (!out.empty())
                flush();
            event.xclient.window = DefaultRootWindow(display);
            XSendEvent(display, event.xclient.window, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
            XFlush(display);
        } else if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            if (show_order)
                out += "[map]";
        } else if (event.type == KeyPress) {
            char buffer[64];
            KeySym keysym = NoSymbol;
            Status status = 0;
            const int length = Xutf8LookupString(context, &event.xkey, buffer, sizeof buffer - 1, &keysym, &status);
            if (keysym == XK_Return)
                out += "[Return]\n";
            else if (keysym == XK_Tab)
                out += "[Tab]\n";
            else if ((status == XLookupChars || status == XLookupBoth) && length > 0)
                out.append(buffer, static_cast<std::size_t>(length));
            else if (keysym == NoSymbol)
                out += "[NoSymbol]";
        }
        if (!out.empty() && XPending(display) == 0)
            flush();
    }
}
