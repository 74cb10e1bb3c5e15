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

KeySym Keymap::sole_keysym(KeyCode code) const {
    const int count = XkbKeyNumSyms(xkb_.get(), code);
    const KeySym* syms = XkbKeySymsPtr(xkb_.get(), code);
    if (count == 0 || syms[0] == NoSymbol)
        return NoSymbol;
    return std::all_of(syms, syms + count, [&](KeySym keysym) { return keysym == syms[0]; }) ? syms[0] : NoSymbol;
}

std::vector<KeySym> Keymap::all_keysyms() const {
    std::vector<KeySym> all;
    for (int code = first_code(); code <= last_code(); ++code) {
        const int count = XkbKeyNumSyms(xkb_.get(), code);
        const KeySym* syms = XkbKeySymsPtr(xkb_.get(), code);
        all.push_back(static_cast<KeySym>(count));
        all.insert(all.end(), syms, syms + count);
    }
    return all;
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

void Keymap::set(KeyCode code, KeySym keysym) {
    XkbDescPtr xkb = xkb_.get();
    XkbMapChangesRec ignored{}; // commit sends the whole changed range itself
    if (keysym == NoSymbol) {
        int unused = XkbOneLevelIndex;
        XkbChangeTypesOfKey(xkb, code, 0, XkbGroup1Mask, &unused, &ignored);
    } else {
        // Two levels holding the same keysym: Shift, held or not, changes nothing, and the core map (read by
        // clients without XKB) shows the keysym in both columns.
        int type = XkbTwoLevelIndex;
        if (XkbChangeTypesOfKey(xkb, code, 1, XkbGroup1Mask, &type, &ignored) != Success)
            refused();
        KeySym* syms = XkbKeySymsPtr(xkb, code);
        syms[0] = keysym;
        syms[1] = keysym;
    }
    changed_first_ = changed_first_ < 0 ? code : std::min<int>(changed_first_, code);
    changed_last_ = std::max<int>(changed_last_, code);
}

void Keymap::commit() {
    if (changed_first_ < 0)
        return;
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = static_cast<KeyCode>(changed_first_);
    changes.num_key_syms = static_cast<unsigned char>(changed_last_ - changed_first_ + 1);
    changed_first_ = changed_last_ = -1;
    if (!XkbChangeMap(display_.get(), xkb_.get(), &changes))
        refused();
}

} // namespace ostrelle
