#include "posters/x11/x11_spare_keys.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace ostrelle {
namespace {

constexpr const char* BORROWED_PROPERTY = "_OSTRELLE_BORROWED_KEYCODES";

std::set<KeyCode> listed_codes(Display* x) {
    std::set<KeyCode> codes;
    const Atom property = XInternAtom(x, BORROWED_PROPERTY, True);
    if (property == None)
        return codes;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, DefaultRootWindow(x), property, 0, 256, False, XA_CARDINAL, &type, &format, &count,
                           &remaining, &data) != Success)
        return codes;
    XMemory<unsigned char> owned(data);
    if (type == XA_CARDINAL && format == 32 && data)
        for (unsigned long i = 0; i < count; ++i)
            codes.insert(static_cast<KeyCode>(reinterpret_cast<const long*>(data)[i]));
    return codes;
}

} // namespace

void SpareKeys::reconcile(X11Display& display, const Keymap& keymap) {
    std::vector<SpareKey> kept;
    for (SpareKey& key : keys_) {
        if (key.borrowed() && keymap.levels(key.code) == key.keysyms()) {
            kept.push_back(key);
        } else if (keymap.is_empty(key.code) && !keymap.is_modifier(key.code)) {
            key.levels = {};
            kept.push_back(key);
        }
    }
    keys_ = std::move(kept);
    const std::set<KeyCode> known = codes();
    const std::set<KeyCode> left_over = listed_codes(display.get());
    for (int number = keymap.first_code(); number <= keymap.last_code(); ++number) {
        const auto code = static_cast<KeyCode>(number);
        if (known.contains(code) || keymap.is_modifier(code))
            continue;
        if (keymap.is_empty(code)) {
            keys_.push_back(SpareKey{code});
        } else if (const auto levels = keymap.levels(code); left_over.contains(code) && levels) {
            SpareKey key{code};
            for (std::size_t level = 0; level < 2; ++level)
                key.levels[level].keysym = (*levels)[level];
            keys_.push_back(key);
        }
    }
}

std::set<KeyCode> SpareKeys::codes() const {
    std::set<KeyCode> result;
    for (const SpareKey& key : keys_)
        result.insert(key.code);
    return result;
}

bool SpareKeys::any_borrowed() const {
    return std::any_of(keys_.begin(), keys_.end(), [](const SpareKey& key) { return key.borrowed(); });
}

void SpareKeys::publish(X11Display& display) const {
    Display* const x = display.get();
    const Atom property = XInternAtom(x, BORROWED_PROPERTY, False);
    std::vector<long> listed;
    for (const SpareKey& key : keys_)
        if (key.borrowed())
            listed.push_back(key.code);
    if (listed.empty())
        XDeleteProperty(x, DefaultRootWindow(x), property);
    else
        XChangeProperty(x, DefaultRootWindow(x), property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(listed.data()), static_cast<int>(listed.size()));
}

} // namespace ostrelle
