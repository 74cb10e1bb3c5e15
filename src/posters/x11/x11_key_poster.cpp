#include "posters/x11/x11_key_poster.h"

#include "errors.h"
#include "localization/messages.h"
#include "posters/x11/x11_display.h"
#include "protocol/utf8.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <poll.h>
#include <set>
#include <span>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostrelle {
namespace {

struct SuffixKey {
    Suffix suffix;
    KeySym keysym;
};

constexpr std::array SUFFIX_KEYS{SuffixKey{Suffix::enter, XK_Return}, SuffixKey{Suffix::tab, XK_Tab}};

// How long a post waits for the target to have handled its key events before it remaps a spare key code: until the
// target answers a ping (at most PING_TIMEOUT), or else for SETTLE_WITHOUT_PING.
constexpr auto PING_TIMEOUT = std::chrono::milliseconds(500);
constexpr auto SETTLE_WITHOUT_PING = std::chrono::milliseconds(50);

// Latin-1 characters have keysyms equal to their code points; every other character has its Unicode keysym.
constexpr KeySym UNICODE_KEYSYMS = 0x01000000;

KeySym keysym_for(char32_t code_point) {
    if ((code_point >= 0x20 && code_point <= 0x7e) || (code_point >= 0xa0 && code_point <= 0xff))
        return code_point;
    return UNICODE_KEYSYMS + code_point;
}

[[noreturn]] void not_ready() {
    throw RuntimeError(t("T1041"));
}
[[noreturn]] void refused() {
    throw OsError(t("T1042"));
}

bool has_xtest(Display* display) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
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

// The window that names the owner of `window` (itself or the nearest ancestor below the root with a _NET_WM_PID),
// with that process ID.
struct Owner {
    Window window;
    unsigned long pid;
};

std::optional<Owner> find_owner(X11Display& display, Window window) {
    while (window != None) {
        if (const auto pid = property_value(display, window, "_NET_WM_PID", XA_CARDINAL))
            return Owner{window, *pid};
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        const Status found = XQueryTree(display.get(), window, &root, &parent, &children, &count);
        XMemory<Window> owned(children);
        display.take_error();
        if (!found || parent == root)
            return std::nullopt;
        window = parent;
    }
    return std::nullopt;
}

// Fails unless keys would reach a window of another process; returns the top-level window that will get them, when
// known.
Window check_ready(X11Display& display) {
    if (!display.is_open() || !has_xtest(display.get()))
        not_ready();
    Display* const x = display.get();
    const Window root = DefaultRootWindow(x);
    Window focus = None;
    int revert_to = 0;
    XGetInputFocus(x, &focus, &revert_to);
    const bool focus_is_window = focus != None && focus != PointerRoot && focus != root;
    // Without a window manager there is no _NET_ACTIVE_WINDOW; with one, the focus may sit on a frame it made.
    const auto active = property_value(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    const Window active_window = active ? static_cast<Window>(*active) : None;
    if (!focus_is_window && active_window == None)
        not_ready();
    std::optional<Owner> owner = focus_is_window ? find_owner(display, focus) : std::nullopt;
    if (!owner && active_window != None)
        owner = find_owner(display, active_window);
    if (owner && owner->pid == static_cast<unsigned long>(::getpid()))
        not_ready();
    return owner ? owner->window : None;
}

struct Stroke {
    KeyCode code;
    bool shift;
};

// The spare key codes a post may borrow are listed on the root window while it runs. A receiver killed in the
// middle of a post cannot give them back; the next post finds them there and reclaims them.
constexpr const char* BORROWED_PROPERTY = "_OSTRELLE_BORROWED_KEYCODES";

std::set<KeyCode> borrowed_key_codes(Display* x, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::set<KeyCode> codes;
    if (XGetWindowProperty(x, DefaultRootWindow(x), property, 0, 256, False, XA_CARDINAL, &type, &format, &count,
                           &remaining, &data) != Success)
        return codes;
    XMemory<unsigned char> owned(data);
    if (type == XA_CARDINAL && format == 32 && data)
        for (unsigned long i = 0; i < count; ++i)
            codes.insert(static_cast<KeyCode>(reinterpret_cast<const long*>(data)[i]));
    return codes;
}

// A key code we borrowed holds one keysym, however the server spreads it over levels and groups.
bool looks_borrowed(const KeySym* row, int width) {
    const KeySym* first = std::find_if(row, row + width, [](KeySym keysym) { return keysym != NoSymbol; });
    return first != row + width &&
           std::all_of(first, row + width, [&](KeySym keysym) { return keysym == NoSymbol || keysym == *first; });
}

// Types keysyms on the keyboard as the server has it now. Characters the layout lacks go through spare key codes
// (those without keysyms), remapped in batches. A client looks the mapping up only when it handles a key event, so
// a spare key code is remapped, or given back its empty mapping at the end, only once the target has handled the
// events typed with it (see settle).
class Keyboard {
public:
    // target: the top-level window that gets the keys, or None when unknown.
    Keyboard(X11Display& display, Window target);
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    void type(std::span<const KeySym> keysyms);

private:
    void find_direct_keys(const std::set<KeyCode>& excluded, int first, int last);
    KeyCode spare_for(KeySym keysym);
    void flush();
    void settle();
    bool answered_ping();
    void set_shift(bool down);
    void send_key(KeyCode code, bool down);
    void change_mapping(const std::vector<std::size_t>& spares);

    X11Display& display_;
    Window target_;
    bool pings_ = false; // the target answers _NET_WM_PING
    long ping_token_ = 0;
    std::unordered_map<KeySym, Stroke> direct_;
    KeyCode shift_ = 0;
    bool shift_down_ = false;

    struct Spare {
        KeyCode code;
        KeySym keysym = NoSymbol;
        long used_in = -1; // the batch that last typed it
        bool changed = false;
    };
    std::vector<Spare> spares_;
    Atom borrowed_ = None;
    long batch_ = 0;
    std::vector<std::size_t> remaps_;
    std::vector<Stroke> strokes_;
};

Keyboard::Keyboard(X11Display& display, Window target) : display_(display), target_(target) {
    Display* const x = display_.get();
    if (target_ != None) {
        Atom* protocols = nullptr;
        int count = 0;
        if (XGetWMProtocols(x, target_, &protocols, &count)) {
            XMemory<Atom> owned(protocols);
            const Atom ping = XInternAtom(x, "_NET_WM_PING", False);
            pings_ = std::find(protocols, protocols + count, ping) != protocols + count;
        }
        display_.take_error();
        if (pings_) // the answer comes to the root window
            XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    }
    int first = 0, last = 0;
    XDisplayKeycodes(x, &first, &last);
    int width = 0;
    XMemory<KeySym> mapping(XGetKeyboardMapping(x, static_cast<KeyCode>(first), last - first + 1, &width));
    std::unique_ptr<XModifierKeymap, int (*)(XModifierKeymap*)> modifiers(XGetModifierMapping(x), XFreeModifiermap);
    if (!mapping || !modifiers)
        refused();
    std::set<KeyCode> modifier_keys;
    for (int i = 0; i < 8 * modifiers->max_keypermod; ++i)
        if (modifiers->modifiermap[i] != 0)
            modifier_keys.insert(modifiers->modifiermap[i]);

    borrowed_ = XInternAtom(x, BORROWED_PROPERTY, False);
    const std::set<KeyCode> left_over = borrowed_key_codes(x, borrowed_);
    std::set<KeyCode> excluded = modifier_keys;
    for (int code = first; code <= last; ++code) {
        const KeySym* row = mapping.get() + static_cast<std::ptrdiff_t>(code - first) * width;
        const bool empty = std::all_of(row, row + width, [](KeySym keysym) { return keysym == NoSymbol; });
        const bool reclaimed = !empty && left_over.contains(static_cast<KeyCode>(code)) && looks_borrowed(row, width);
        if ((empty || reclaimed) && !modifier_keys.contains(static_cast<KeyCode>(code))) {
            // A reclaimed key code is given back its empty mapping at the end, like one this post changed.
            const KeySym held =
                reclaimed ? *std::find_if(row, row + width, [](KeySym k) { return k != NoSymbol; }) : NoSymbol;
            spares_.push_back(Spare{static_cast<KeyCode>(code), held, -1, reclaimed});
            excluded.insert(static_cast<KeyCode>(code));
        }
    }
    std::vector<long> listed;
    for (const Spare& spare : spares_)
        listed.push_back(spare.code);
    if (!listed.empty())
        XChangeProperty(x, DefaultRootWindow(x), borrowed_, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(listed.data()), static_cast<int>(listed.size()));
    for (const KeySym shift : {XK_Shift_L, XK_Shift_R}) {
        const KeyCode code = XKeysymToKeycode(x, shift);
        if (code != 0 && modifier_keys.contains(code)) {
            shift_ = code;
            break;
        }
    }
    find_direct_keys(excluded, first, last);
}

// Keysyms that a key gives in the current group, without Shift or with it. Without XKB, every character goes
// through a spare key code, which gives its keysym in any group.
void Keyboard::find_direct_keys(const std::set<KeyCode>& excluded, int first, int last) {
    Display* const x = display_.get();
    std::unique_ptr<XkbDescRec, void (*)(XkbDescPtr)> xkb(
        XkbGetMap(x, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd),
        [](XkbDescPtr description) { XkbFreeKeyboard(description, 0, True); });
    XkbStateRec state{};
    if (!xkb || XkbGetState(x, XkbUseCoreKbd, &state) != Success) {
        display_.take_error();
        return;
    }
    for (const bool shift : {false, true}) { // a keysym that some key gives without Shift is typed that way
        if (shift && shift_ == 0)
            break;
        const unsigned int modifiers = XkbBuildCoreState(shift ? ShiftMask : 0, state.group);
        for (int code = first; code <= last; ++code) {
            if (excluded.contains(static_cast<KeyCode>(code)))
                continue;
            unsigned int consumed = 0;
            KeySym keysym = NoSymbol;
            if (XkbTranslateKeyCode(xkb.get(), static_cast<KeyCode>(code), modifiers, &consumed, &keysym) &&
                keysym != NoSymbol)
                direct_.try_emplace(keysym, Stroke{static_cast<KeyCode>(code), shift});
        }
    }
}

Keyboard::~Keyboard() {
    // Gives everything back even after a failure; errors here can no longer change the outcome.
    if (shift_down_)
        XTestFakeKeyEvent(display_.get(), shift_, False, CurrentTime);
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < spares_.size(); ++i) {
        if (spares_[i].changed) {
            spares_[i].keysym = NoSymbol;
            changed.push_back(i);
        }
    }
    if (!changed.empty())
        settle();
    change_mapping(changed);
    if (!spares_.empty())
        XDeleteProperty(display_.get(), DefaultRootWindow(display_.get()), borrowed_);
    display_.sync();
}

void Keyboard::type(std::span<const KeySym> keysyms) {
    for (const KeySym keysym : keysyms) {
        if (const auto found = direct_.find(keysym); found != direct_.end())
            strokes_.push_back(found->second);
        else
            strokes_.push_back(Stroke{spare_for(keysym), false});
    }
    flush();
}

KeyCode Keyboard::spare_for(KeySym keysym) {
    if (spares_.empty())
        refused();
    for (Spare& spare : spares_) {
        if (spare.keysym == keysym) {
            spare.used_in = batch_;
            return spare.code;
        }
    }
    // The least recently used spare that this batch has not typed yet; when this batch holds them all, it goes out.
    auto oldest = std::min_element(spares_.begin(), spares_.end(),
                                   [](const Spare& a, const Spare& b) { return a.used_in < b.used_in; });
    if (oldest->used_in == batch_) {
        flush();
        settle();
        oldest = std::min_element(spares_.begin(), spares_.end(),
                                  [](const Spare& a, const Spare& b) { return a.used_in < b.used_in; });
    }
    oldest->keysym = keysym;
    oldest->used_in = batch_;
    oldest->changed = true;
    remaps_.push_back(static_cast<std::size_t>(oldest - spares_.begin()));
    return oldest->code;
}

void Keyboard::flush() {
    change_mapping(remaps_);
    remaps_.clear();
    for (const Stroke& stroke : strokes_) {
        set_shift(stroke.shift);
        send_key(stroke.code, true);
        send_key(stroke.code, false);
    }
    strokes_.clear();
    set_shift(false);
    if (!display_.sync())
        refused();
    ++batch_;
}

// Waits until the target has handled every key event sent so far. A client that takes part in _NET_WM_PING handles
// events in order, so its answer to a ping sent now proves it; any other client gets a fixed while.
void Keyboard::settle() {
    if (pings_ && answered_ping())
        return;
    pings_ = false; // a client that let one ping go unanswered is not asked again in this post
    std::this_thread::sleep_for(SETTLE_WITHOUT_PING);
}

bool Keyboard::answered_ping() {
    Display* const x = display_.get();
    const Window root = DefaultRootWindow(x);
    const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(x, "_NET_WM_PING", False);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = target_;
    request.xclient.message_type = protocols;
    request.xclient.format = 32;
    request.xclient.data.l[0] = static_cast<long>(ping);
    request.xclient.data.l[1] = ++ping_token_; // stands where a window manager puts a timestamp
    request.xclient.data.l[2] = static_cast<long>(target_);
    XSendEvent(x, target_, False, NoEventMask, &request);
    if (!display_.sync())
        return false; // the window is gone
    const auto deadline = std::chrono::steady_clock::now() + PING_TIMEOUT;
    for (;;) {
        XEvent answer;
        while (XCheckTypedWindowEvent(x, root, ClientMessage, &answer)) {
            const XClientMessageEvent& message = answer.xclient;
            if (message.message_type == protocols && message.data.l[0] == static_cast<long>(ping) &&
                message.data.l[1] == ping_token_ && message.data.l[2] == static_cast<long>(target_))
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

void Keyboard::set_shift(bool down) {
    if (down == shift_down_)
        return;
    send_key(shift_, down);
    shift_down_ = down;
}

void Keyboard::send_key(KeyCode code, bool down) {
    if (!XTestFakeKeyEvent(display_.get(), code, down ? True : False, CurrentTime))
        refused();
}

// Sets the listed spares to their keysyms, one request per run of consecutive key codes. Each key code gets the
// keysym on both levels: a lone lower-case letter would otherwise give its upper case with Shift, and a lone
// upper-case letter would give its lower case without it.
void Keyboard::change_mapping(const std::vector<std::size_t>& spares) {
    std::vector<std::size_t> order = spares;
    std::sort(order.begin(), order.end(),
              [this](std::size_t a, std::size_t b) { return spares_[a].code < spares_[b].code; });
    std::vector<KeySym> row;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t end = i + 1;
        while (end < order.size() && spares_[order[end]].code == spares_[order[end - 1]].code + 1)
            ++end;
        row.clear();
        for (std::size_t j = i; j < end; ++j)
            row.insert(row.end(), 2, spares_[order[j]].keysym);
        XChangeKeyboardMapping(display_.get(), spares_[order[i]].code, 2, row.data(), static_cast<int>(end - i));
        i = end;
    }
}

} // namespace

X11KeyPoster::X11KeyPoster(std::string display_name) : display_name_(std::move(display_name)) {}

bool X11KeyPoster::trusted(bool) {
    X11Display display(display_name_);
    return display.is_open() && has_xtest(display.get());
}

void X11KeyPoster::ready() {
    X11Display display(display_name_);
    check_ready(display);
}

void X11KeyPoster::post(const std::string& text, Suffix suffix) {
    X11Display display(display_name_);
    const Window target = check_ready(display);
    std::vector<KeySym> keysyms;
    for (const char32_t code_point : decode_code_points(text))
        keysyms.push_back(keysym_for(code_point));
    for (const SuffixKey& key : SUFFIX_KEYS)
        if (key.suffix == suffix)
            keysyms.push_back(key.keysym);
    Keyboard keyboard(display, target);
    keyboard.type(keysyms);
}

} // namespace ostrelle
