#include "posters/x11/x11_keymap.h"

#include "errors.h"
#include "localization/message_ids.h"
#include "localization/messages.h"

#include <X11/keysym.h>

#include <algorithm>

namespace ostrelle {
namespace {

[[noreturn]] void refused() {
    throw OsError(t(messages::KEY_EVENT_REFUSED));
}

// Every key's keysyms, key by key, each list led by its length: two reads are equal when no key changed between.
std::vector<KeySym> keysyms_of(XkbDescPtr xkb) {
    std::vector<KeySym> all;
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        const int count = XkbKeyNumSyms(xkb, code);
        const KeySym* syms = XkbKeySymsPtr(xkb, code);
        all.push_back(static_cast<KeySym>(count));
        all.insert(all.end(), syms, syms + count);
    }
    return all;
}

} // namespace

Keymap::Keymap(X11Display& display) : display_(display) {
    Display* const x = display_.get();
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(x, &opcode, &event, &error, &major, &minor))
        refused();
    xkb_.reset(XkbGetMap(x, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
    std::unique_ptr<XModifierKeymap, int (*)(XModifierKeymap*)> modifiers(XGetModifierMapping(x), XFreeModifiermap);
    if (!xkb_ || !xkb_->map || !modifiers || display_.take_error())
        refused();
    for (int i = 0; i < 8 * modifiers->max_keypermod; ++i)
        if (modifiers->modifiermap[i] != 0)
            modifier_keys_.insert(modifiers->modifiermap[i]);
    for (const KeySym shift : {XK_Shift_L, XK_Shift_R}) {
        const KeyCode code = XKeysymToKeycode(x, shift);
        if (code != 0 && modifier_keys_.contains(code)) {
            shift_key_ = code;
            break;
        }
    }
    on_server_ = all_keysyms();
}

int Keymap::first_code() const {
    return xkb_->min_key_code;
}

int Keymap::last_code() const {
    return xkb_->max_key_code;
}

bool Keymap::is_empty(KeyCode code) const {
    const int count = XkbKeyNumSyms(xkb_.get(), code);
    const KeySym* syms = XkbKeySymsPtr(xkb_.get(), code);
    return std::all_of(syms, syms + count, [](KeySym keysym) { return keysym == NoSymbol; });
}

std::optional<std::array<KeySym, 2>> Keymap::levels(KeyCode code) const {
    XkbDescPtr xkb = xkb_.get();
    const int width = XkbKeyGroupsWidth(xkb, code);
    if (XkbKeyNumGroups(xkb, code) != 1 || width < 1 || width > 2)
        return std::nullopt;
    const KeySym* syms = XkbKeySymsPtr(xkb, code);
    return std::array<KeySym, 2>{syms[0], width == 2 ? syms[1] : NoSymbol};
}

std::vector<KeySym> Keymap::all_keysyms() const {
    return keysyms_of(xkb_.get());
}

std::unordered_map<KeySym, Stroke> Keymap::direct_strokes(const std::set<KeyCode>& excluded, unsigned int modifiers,
                                                          int group) const {
    std::unordered_map<KeySym, Stroke> strokes;
    // A keysym that some key gives without Shift is typed that way; Shift held by the user leaves no choice.
    for (const bool shift : {false, true}) {
        if (shift && (shift_key_ == 0 || (modifiers & ShiftMask)))
            break;
        const unsigned int state = XkbBuildCoreState(modifiers | (shift ? ShiftMask : 0), group);
        for (int code = first_code(); code <= last_code(); ++code) {
            if (excluded.contains(static_cast<KeyCode>(code)) || is_modifier(static_cast<KeyCode>(code)))
                continue;
            unsigned int consumed = 0;
            KeySym keysym = NoSymbol;
            if (XkbTranslateKeyCode(xkb_.get(), static_cast<KeyCode>(code), state, &consumed, &keysym) &&
                keysym != NoSymbol)
                strokes.try_emplace(keysym, Stroke{static_cast<KeyCode>(code), shift});
        }
    }
    return strokes;
}

void Keymap::set(KeyCode code, const std::array<KeySym, 2>& levels) {
    XkbDescPtr xkb = xkb_.get();
    XkbMapChangesRec ignored{}; // commit sends the whole range itself
    // Emptied first, so that Xlib reshapes the key without looking at its actions, which this map does not hold.
    int one_level = XkbOneLevelIndex;
    XkbChangeTypesOfKey(xkb, code, 0, XkbGroup1Mask, &one_level, &ignored);
    if (levels[0] != NoSymbol || levels[1] != NoSymbol) {
        // Two levels whatever the keysyms: the key keeps its shape while one level changes and the other is still
        // being looked up.
        int two_levels = XkbTwoLevelIndex;
        if (XkbChangeTypesOfKey(xkb, code, 1, XkbGroup1Mask, &two_levels, &ignored) != Success)
            refused();
        KeySym* syms = XkbKeySymsPtr(xkb, code);
        syms[0] = levels[0];
        syms[1] = levels[1];
    }
    changed_ = true;
}

void Keymap::commit(KeyCode first, KeyCode last, bool always) {
    if (!changed_ && !always)
        return;
    {
        const std::unique_ptr<XkbDescRec, Free> now(XkbGetMap(display_.get(), XkbKeySymsMask, XkbUseCoreKbd));
        if (!now || !now->map || display_.take_error())
            refused();
        if (keysyms_of(now.get()) != on_server_)
            throw RuntimeError(t(messages::KEYBOARD_CHANGED_WHILE_TYPING));
    }
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = first;
    changes.num_key_syms = static_cast<unsigned char>(last - first + 1);
    if (!XkbChangeMap(display_.get(), xkb_.get(), &changes) || !display_.sync())
        refused();
    changed_ = false;
    on_server_ = all_keysyms();
}

} // namespace ostrelle
