#include "posters/x11/x11_keymap_watch.h"

#include "posters/x11/x11_client_process.h"

#include <X11/XKBlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XKBproto.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/record.h>

#include <algorithm>
#include <array>
#include <poll.h>
#include <vector>

namespace ostrelle {
namespace {

bool offers_record_and_resources(Display* x) {
    int major = 0, minor = 0, event = 0, error = 0;
    return XRecordQueryVersion(x, &major, &minor) && XResQueryExtension(x, &event, &error) &&
           XResQueryVersion(x, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
}

} // namespace

struct KeymapWatch::Watched {
    XRecordContext context = 0;
    Pixmap marker = None;  // a resource of the control connection, which names it to RECORD and X-Resource
    XID own = None;        // the control connection's base
    XID window = None;     // the base of the connection that owns the window
    std::set<XID> process; // the bases of every connection of its process
    int xkb_opcode = -1;
};

KeymapWatch::KeymapWatch(X11Display& control) : control_(control), watched_(std::make_unique<Watched>()) {}

std::unique_ptr<KeymapWatch> KeymapWatch::start(X11Display& control, Window window) {
    Display* const x = control.get();
    int opcode = 0, event = 0, error = 0;
    if (!offers_record_and_resources(x) || !XQueryExtension(x, "XKEYBOARD", &opcode, &event, &error))
        return nullptr;
    std::unique_ptr<KeymapWatch> watch(new KeymapWatch(control));
    Watched& watched = *watch->watched_;
    watched.xkb_opcode = opcode;
    watched.marker = XCreatePixmap(x, DefaultRootWindow(x), 1, 1, 1);
    const auto own = client_of(control, watched.marker);
    const auto owner = client_of(control, window);
    if (!own || !owner)
        return nullptr;
    watched.own = own->base;
    watched.window = owner->base;
    watched.process = {owner->base};
    if (owner->pid)
        watched.process.merge(clients_of_process(control, *owner->pid));

    // Fetches by the process, and our own changes as the marks they are counted from.
    std::array<XRecordRange*, 2> ranges{};
    for (XRecordRange*& range : ranges)
        range = XRecordAllocRange();
    const auto free_ranges = [&] {
        for (XRecordRange* range : ranges)
            XFree(range);
    };
    if (std::find(ranges.begin(), ranges.end(), nullptr) != ranges.end()) {
        free_ranges();
        return nullptr;
    }
    const auto xkb_opcode = static_cast<unsigned char>(opcode);
    ranges[0]->core_requests = {X_GetKeyboardMapping, X_GetKeyboardMapping};
    ranges[0]->client_died = True;
    ranges[1]->ext_requests.ext_major = {xkb_opcode, xkb_opcode};
    ranges[1]->ext_requests.ext_minor = {X_kbGetMap, X_kbSetMap};
    std::vector<XRecordClientSpec> specs(watched.process.begin(), watched.process.end());
    specs.push_back(watched.own);
    watched.context =
        XRecordCreateContext(x, 0, specs.data(), static_cast<int>(specs.size()), ranges.data(), ranges.size());
    free_ranges();
    if (!control.sync() || watched.context == 0)
        return nullptr;

    watch->data_ = std::make_unique<X11Display>(DisplayString(x));
    if (!watch->data_->is_open() ||
        !XRecordEnableContextAsync(
            watch->data_->get(), watched.context,
            [](XPointer self, XRecordInterceptData* data) { reinterpret_cast<KeymapWatch*>(self)->intercepted(data); },
            reinterpret_cast<XPointer>(watch.get())))
        return nullptr;
    // Recording has begun once the server says so; only then may a change go out.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!watch->started_ && Clock::now() < deadline) {
        pollfd readable{ConnectionNumber(watch->data_->get()), POLLIN, 0};
        ::poll(&readable, 1, 100);
        XRecordProcessReplies(watch->data_->get());
    }
    if (!watch->started_)
        return nullptr;
    return watch;
}

KeymapWatch::~KeymapWatch() {
    Display* const x = control_.get();
    if (watched_->context != 0) {
        XRecordDisableContext(x, watched_->context);
        XRecordFreeContext(x, watched_->context);
    }
    if (watched_->marker != None)
        XFreePixmap(x, watched_->marker);
    XFlush(x);
    data_.reset(); // closes the recording connection, which nothing reads any more
}

void KeymapWatch::intercepted(void* data) {
    KeymapWatch& watch = *this;
    auto* recorded = static_cast<XRecordInterceptData*>(data);
    const Watched& watched = *watch.watched_;
    switch (recorded->category) {
    case XRecordStartOfData:
        watch.started_ = true;
        break;
    case XRecordClientDied:
        if (recorded->id_base == watched.window)
            watch.window_closed_ = true;
        break;
    case XRecordFromClient: {
        if (!recorded->data || recorded->data_len == 0)
            break;
        const unsigned char major = recorded->data[0], minor = recorded->data[1];
        const bool xkb = major == watched.xkb_opcode;
        if (recorded->id_base == watched.own) {
            if (xkb && minor == X_kbSetMap)
                ++watch.changes_seen_;
        } else if (major == X_GetKeyboardMapping || (xkb && minor == X_kbGetMap)) {
            watch.fetched_ = std::max(watch.fetched_, watch.changes_seen_);
        }
        break;
    }
    default:
        break;
    }
    XRecordFreeData(recorded);
}

void KeymapWatch::read_available() {
    XRecordProcessReplies(data_->get());
}

bool KeymapWatch::wait_fetched(std::uint64_t change, Clock::time_point deadline) {
    for (;;) {
        read_available();
        if (fetched_ >= change || window_closed_)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd readable{ConnectionNumber(data_->get()), POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(std::min<long>(left.count(), 100)) + 1);
    }
}

} // namespace ostrelle
