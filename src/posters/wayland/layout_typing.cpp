#include "posters/wayland/layout_typing.h"

#include "errors.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <unordered_set>
#include <vector>

namespace ostrelle {
namespace {

using Context = std::unique_ptr<xkb_context, decltype(&xkb_context_unref)>;
using Keymap = std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)>;
using State = std::unique_ptr<xkb_state, decltype(&xkb_state_unref)>;

// KDE's portal holds these evdev keys for the second and third level, whatever the layout puts there.
constexpr xkb_keycode_t KDE_SHIFT_KEY = 42 + 8;
constexpr xkb_keycode_t KDE_ALTGR_KEY = 100 + 8;

Context new_context() {
    Context context(xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref);
    if (!context)
        throw ValueError("libxkbcommon cannot start");
    return context;
}

struct KeyAt {
    Keysym keysym;
    xkb_keycode_t keycode;
    xkb_level_index_t level;
};

// Every keysym of one layout at the first key and level where the portals find it, in the order they search.
std::vector<KeyAt> first_keys(xkb_keymap* keymap, xkb_layout_index_t layout) {
    std::vector<KeyAt> keys;
    std::unordered_set<Keysym> seen;
    for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap); keycode < xkb_keymap_max_keycode(keymap); ++keycode) {
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, keycode, layout);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, level, &syms);
            for (int i = 0; i < count; ++i)
                if (seen.insert(syms[i]).second)
                    keys.push_back(KeyAt{syms[i], keycode, level});
        }
    }
    return keys;
}

std::optional<xkb_keycode_t> key_of(const std::vector<KeyAt>& keys, Keysym keysym) {
    for (const KeyAt& key : keys)
        if (key.keysym == keysym)
            return key.keycode;
    return std::nullopt;
}

// What a client reads from `keycode` pressed while `modifier` is held, in `layout`.
Keysym read_by_client(xkb_keymap* keymap, xkb_layout_index_t layout, xkb_keycode_t keycode,
                      std::optional<xkb_keycode_t> modifier) {
    const State state(xkb_state_new(keymap), xkb_state_unref);
    if (!state)
        throw ValueError("libxkbcommon cannot make a keyboard state");
    xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, layout);
    if (modifier)
        xkb_state_update_key(state.get(), *modifier, XKB_KEY_DOWN);
    return xkb_state_key_get_one_sym(state.get(), keycode);
}

// The characters that `layout` types through the desktop's portal, with their keysyms.
std::unordered_map<char32_t, Keysym> typed_in(xkb_keymap* keymap, PortalDesktop desktop, xkb_layout_index_t layout) {
    const std::vector<KeyAt> searched = first_keys(keymap, desktop == PortalDesktop::kde ? 0 : layout);
    const auto modifier_for = [&](xkb_level_index_t level) -> std::optional<xkb_keycode_t> {
        if (level == 1)
            return desktop == PortalDesktop::kde ? KDE_SHIFT_KEY : key_of(searched, XKB_KEY_Shift_L);
        if (level == 2)
            return desktop == PortalDesktop::kde ? KDE_ALTGR_KEY : key_of(searched, XKB_KEY_ISO_Level3_Shift);
        return std::nullopt;
    };
    std::unordered_map<char32_t, Keysym> typed;
    for (const KeyAt& key : searched) {
        const char32_t character = xkb_keysym_to_utf32(key.keysym);
        if (character == 0 || typed.contains(character))
            continue;
        const std::optional<xkb_keycode_t> modifier = modifier_for(key.level);
        if (key.level > 0 && !modifier)
            continue; // the portal would press the key alone and type its first level
        // Compared as characters: the client may read another keysym of the same character (KP_1 for 1).
        if (xkb_keysym_to_utf32(read_by_client(keymap, layout, key.keycode, modifier)) == character)
            typed.emplace(character, key.keysym);
    }
    return typed;
}

Keymap compile(const std::string& keymap_text) {
    const Context context = new_context();
    Keymap keymap(xkb_keymap_new_from_string(context.get(), keymap_text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS),
                  xkb_keymap_unref);
    if (!keymap)
        throw ValueError("the desktop's keymap does not compile");
    return keymap;
}

} // namespace

LayoutTyping::LayoutTyping(const std::string& keymap_text, PortalDesktop desktop,
                           std::optional<std::uint32_t> active_layout) {
    const Keymap keymap = compile(keymap_text);
    layout_count_ = xkb_keymap_num_layouts(keymap.get());
    if (layout_count_ == 0 || (active_layout && *active_layout >= layout_count_))
        throw ValueError("the desktop's active layout is not in its keymap");
    if (layout_count_ == 1)
        active_layout = 0;
    if (active_layout) {
        keysyms_ = typed_in(keymap.get(), desktop, *active_layout);
        return;
    }
    // Not knowing the active layout, keep what every layout types with the same keysym.
    keysyms_ = typed_in(keymap.get(), desktop, 0);
    for (xkb_layout_index_t layout = 1; layout < layout_count_; ++layout) {
        const std::unordered_map<char32_t, Keysym> other = typed_in(keymap.get(), desktop, layout);
        std::erase_if(keysyms_, [&](const auto& entry) {
            const auto found = other.find(entry.first);
            return found == other.end() || found->second != entry.second;
        });
    }
}

std::optional<Keysym> LayoutTyping::keysym_for(char32_t character) const {
    const auto found = keysyms_.find(character);
    if (found == keysyms_.end())
        return std::nullopt;
    return found->second;
}

std::uint32_t keymap_layout_count(const std::string& keymap_text) {
    return xkb_keymap_num_layouts(compile(keymap_text).get());
}

} // namespace ostrelle
