#include "posters/x11/request_log.h"

#include <X11/XKBlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XKBproto.h>
#include <X11/extensions/record.h>
#include <X11/extensions/xtestproto.h>

#include <optional>
#include <set>
#include <stdexcept>

namespace ostrelle::testing {

RequestLog::RequestLog(const std::string& display) : control_(display), data_(display) {
    Display* const x = control_.get();
    int major = 0, minor = 0, event = 0, error = 0;
    if (!control_.is_open() || !data_.is_open() || !XRecordQueryVersion(x, &major, &minor) ||
        !XQueryExtension(x, "XKEYBOARD", &xkb_opcode_, &event, &error) ||
        !XQueryExtension(x, "XTEST", &xtest_opcode_, &event, &error))
        throw std::runtime_error("the X server offers no RECORD, XKEYBOARD or XTEST");
    XRecordRange* core = XRecordAllocRange();
    XRecordRange* xkb = XRecordAllocRange();
    XRecordRange* xtest = XRecordAllocRange();
    core->core_requests = {X_ChangeKeyboardMapping, X_GetKeyboardMapping};
    xkb->ext_requests.ext_major = {static_cast<unsigned char>(xkb_opcode_), static_cast<unsigned char>(xkb_opcode_)};
    xkb->ext_requests.ext_minor = {X_kbGetMap, X_kbGetKbdByName};
    xtest->ext_requests.ext_major = {static_cast<unsigned char>(xtest_opcode_),
                                     static_cast<unsigned char>(xtest_opcode_)};
    xtest->ext_requests.ext_minor = {X_XTestFakeInput, X_XTestFakeInput};
    XRecordRange* ranges[] = {core, xkb, xtest};
    XRecordClientSpec every = XRecordAllClients;
    context_ = XRecordCreateContext(x, 0, &every, 1, ranges, 3);
    for (XRecordRange* range : ranges)
        XFree(range);
    if (!control_.sync() || context_ == 0)
        throw std::runtime_error("cannot create a RECORD context");
    reader_ = std::thread([this] {
        XRecordEnableContext(
            data_.get(), context_,
            [](XPointer self, XRecordInterceptData* data) { reinterpret_cast<RequestLog*>(self)->intercepted(data); },
            reinterpret_cast<XPointer>(this));
    });
    // Recording has begun once a request of ours is in the log: the fetch below.
    XkbDescPtr probe = XkbGetMap(x, XkbKeySymsMask, XkbUseCoreKbd);
    XkbFreeKeyboard(probe, 0, True);
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard guard(lock_);
            if (!entries_.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        XkbDescPtr again = XkbGetMap(x, XkbKeySymsMask, XkbUseCoreKbd);
        XkbFreeKeyboard(again, 0, True);
    }
    std::lock_guard guard(lock_);
    entries_.clear();
}

RequestLog::~RequestLog() {
    XRecordDisableContext(control_.get(), context_);
    control_.sync();
    reader_.join();
    XRecordFreeContext(control_.get(), context_);
    control_.sync();
}

void RequestLog::intercepted(void* data) {
    RequestLog& log = *this;
    auto* recorded = static_cast<XRecordInterceptData*>(data);
    if (recorded->category == XRecordFromClient && recorded->data) {
        const int major = recorded->data[0], minor = recorded->data[1];
        std::optional<Kind> kind;
        if (major == X_GetKeyboardMapping || (major == log.xkb_opcode_ && minor == X_kbGetMap))
            kind = Kind::fetch;
        else if (major == X_ChangeKeyboardMapping ||
                 (major == log.xkb_opcode_ && (minor == X_kbSetMap || minor == X_kbGetKbdByName)))
            kind = Kind::change;
        else if (major == log.xtest_opcode_ && minor == X_XTestFakeInput)
            kind = Kind::key;
        if (kind) {
            std::lock_guard guard(log.lock_);
            log.entries_.push_back(Entry{recorded->id_base, *kind});
        }
    }
    XRecordFreeData(recorded);
}

std::vector<RequestLog::Entry> RequestLog::entries() {
    std::lock_guard guard(lock_);
    return entries_;
}

std::size_t keys_before_a_fetch(const std::vector<RequestLog::Entry>& log) {
    // Clients that change the map or send keys fetch the map for themselves; the others are the ones keys go to.
    std::set<XID> actors;
    for (const RequestLog::Entry& entry : log)
        if (entry.kind != RequestLog::Kind::fetch)
            actors.insert(entry.client);
    bool unfetched = false; // a change since which no client that keys go to has fetched the map
    std::size_t early = 0;
    for (const RequestLog::Entry& entry : log) {
        if (entry.kind == RequestLog::Kind::change)
            unfetched = true;
        else if (entry.kind == RequestLog::Kind::fetch && !actors.contains(entry.client))
            unfetched = false;
        else if (entry.kind == RequestLog::Kind::key && unfetched)
            ++early;
    }
    return early;
}

} // namespace ostrelle::testing
