#include "posters/wayland/wayland_keymap.h"

#include "errors.h"

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <memory>
#include <unordered_map>

namespace ostrelle {
namespace {

std::string key_name(std::size_t index) {
    return "<K" + std::to_string(index) + ">";
}

std::string keysym_name(Keysym keysym) {
    std::array<char, 64> name{};
    if (xkb_keysym_get_name(keysym, name.data(), name.size()) <= 0)
        throw ValueError("keysym without a name");
    return name.data();
}

// Only the parts a client needs to turn our key codes into keysyms: no includes, so the text compiles without the
// XKB data files on either side. The key type takes Shift and Lock as its own (all on its one level), so that a Caps
// Lock left on cannot turn a typed "h" into "H".
std::string source_text(std::span<const Keysym> keys) {
    std::string keycodes, symbols;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::uint32_t code = TYPING_KEYS[i] + XKB_EVDEV_OFFSET;
        keycodes += "        " + key_name(i) + " = " + std::to_string(code) + ";\n";
        symbols += "        key " + key_name(i) + " { type = \"ANY_MODIFIERS\", symbols[Group1] = [ " +
                   keysym_name(keys[i]) + " ] };\n";
    }
    return "xkb_keymap {\n"
           "    xkb_keycodes \"ostrelle\" {\n"
           "        minimum = 8;\n"
           "        maximum = 255;\n" +
           keycodes +
           "    };\n"
           "    xkb_types \"ostrelle\" {\n"
           "        type \"ANY_MODIFIERS\" { modifiers = Shift+Lock; level_name[Level1] = \"Any\"; };\n"
           "    };\n"
           "    xkb_compatibility \"ostrelle\" {\n"
           "    };\n"
           "    xkb_symbols \"ostrelle\" {\n" +
           symbols +
           "    };\n"
           "};\n";
}

std::string text_of(xkb_keymap* keymap) {
    const std::unique_ptr<char, void (*)(void*)> text(xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1),
                                                      std::free);
    if (!text)
        throw ValueError("libxkbcommon cannot write the keymap");
    return text.get();
}

} // namespace

std::vector<KeymapRun> plan_keymaps(std::span<const Keysym> keysyms) {
    std::vector<KeymapRun> runs;
    std::unordered_map<Keysym, std::size_t> key_of;
    for (const Keysym keysym : keysyms) {
        if (runs.empty() || (!key_of.contains(keysym) && runs.back().keys.size() == MAX_KEYMAP_KEYS)) {
            runs.emplace_back();
            key_of.clear();
        }
        KeymapRun& run = runs.back();
        const auto [found, added] = key_of.try_emplace(keysym, run.keys.size());
        if (added)
            run.keys.push_back(keysym);
        run.at.push_back(found->second);
    }
    return runs;
}

std::string keymap_text(std::span<const Keysym> keys) {
    if (keys.size() > MAX_KEYMAP_KEYS)
        throw ValueError("too many keys for one keymap");
    const std::unique_ptr<xkb_context, void (*)(xkb_context*)> context(xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES),
                                                                       xkb_context_unref);
    if (!context)
        throw ValueError("libxkbcommon cannot start");
    const std::string source = source_text(keys);
    const std::unique_ptr<xkb_keymap, void (*)(xkb_keymap*)> keymap(
        xkb_keymap_new_from_string(context.get(), source.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                   XKB_KEYMAP_COMPILE_NO_FLAGS),
        xkb_keymap_unref);
    if (!keymap)
        throw ValueError("libxkbcommon rejected the keymap");
    return text_of(keymap.get());
}

std::string keymap_text_for_layouts(const std::string& layouts) {
    const std::unique_ptr<xkb_context, void (*)(xkb_context*)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                       xkb_context_unref);
    if (!context)
        throw ValueError("libxkbcommon cannot start");
    const xkb_rule_names names{"evdev", "pc105", layouts.c_str(), "", ""};
    const std::unique_ptr<xkb_keymap, void (*)(xkb_keymap*)> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS), xkb_keymap_unref);
    if (!keymap)
        throw ValueError("no keymap for the layouts " + layouts);
    return text_of(keymap.get());
}

} // namespace ostrelle
