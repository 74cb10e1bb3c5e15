// The keymaps the Wayland poster uploads, read back the way a client reads them: with libxkbcommon.
#include "posters/wayland/wayland_keymap.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace ostrelle {
namespace {

// The keysym a client gets for the key of one evdev code, with the given modifiers down.
Keysym keysym_at(const std::string& text, std::uint32_t evdev_code, xkb_mod_mask_t modifiers = 0) {
    const std::unique_ptr<xkb_context, void (*)(xkb_context*)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                       xkb_context_unref);
    const std::unique_ptr<xkb_keymap, void (*)(xkb_keymap*)> keymap(
        xkb_keymap_new_from_string(context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS),
        xkb_keymap_unref);
    if (!keymap)
        return XKB_KEY_NoSymbol;
    const std::unique_ptr<xkb_state, void (*)(xkb_state*)> state(xkb_state_new(keymap.get()), xkb_state_unref);
    xkb_state_update_mask(state.get(), modifiers, 0, 0, 0, 0, 0);
    return xkb_state_key_get_one_sym(state.get(), evdev_code + XKB_EVDEV_OFFSET);
}

TEST(Keymap, EachKeyGivesItsKeysymWhateverModifiersAreDown) {
    const std::vector<Keysym> keys{xkb_keysym_for(U'h'),  xkb_keysym_for(U'É'), xkb_keysym_for(U'Ж'),
                                   xkb_keysym_for(U'扫'), xkb_keysym_for(U'😀'), 0xff0d};
    const std::string text = keymap_text(keys);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto code = TYPING_KEYS[i];
        EXPECT_EQ(keysym_at(text, code), keys[i]) << "key " << i;
        EXPECT_EQ(keysym_at(text, code, 0x3), keys[i]) << "key " << i << " with Shift and Lock"; // no case change
    }
    EXPECT_EQ(xkb_keysym_to_utf32(keysym_at(text, TYPING_KEYS[4])), U'😀');
}

TEST(Keymap, TheFullestKeymapStaysWithinTheCodesEveryClientReads) {
    std::vector<Keysym> keys;
    for (char32_t c = 0x4e00; keys.size() < MAX_KEYMAP_KEYS; ++c)
        keys.push_back(xkb_keysym_for(c));
    const std::string text = keymap_text(keys);
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(keysym_at(text, TYPING_KEYS[i]), keys[i]) << "key " << i;
    EXPECT_LE(*std::max_element(TYPING_KEYS.begin(), TYPING_KEYS.end()) + XKB_EVDEV_OFFSET, 255u); // XWayland's last
    keys.push_back(xkb_keysym_for(U'a'));
    EXPECT_ANY_THROW(keymap_text(keys));
}

TEST(Keymap, RunsHoldEachDistinctKeysymOnceAndSplitOnlyWhenFull) {
    std::vector<Keysym> keysyms;
    for (Keysym k = 0x1004e00; k < 0x1004e00 + MAX_KEYMAP_KEYS + 3; ++k)
        keysyms.push_back(k);
    keysyms.push_back(0x1004e00 + MAX_KEYMAP_KEYS); // already in the second run
    const std::vector<KeymapRun> runs = plan_keymaps(keysyms);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].keys.size(), MAX_KEYMAP_KEYS);
    EXPECT_EQ(runs[1].keys.size(), 3u);
    EXPECT_EQ(runs[1].at, (std::vector<std::size_t>{0, 1, 2, 0}));

    const std::vector<Keysym> repeated{'a', 'b', 'a', 'a'};
    const std::vector<KeymapRun> one = plan_keymaps(repeated);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].keys, (std::vector<Keysym>{'a', 'b'}));
    EXPECT_EQ(one[0].at, (std::vector<std::size_t>{0, 1, 0, 0}));
}

TEST(Keymap, CharactersWithANamedKeysymUseItAndOthersTheirUnicodeKeysym) {
    EXPECT_EQ(xkb_keysym_for(U'a'), 0x61u);
    EXPECT_EQ(xkb_keysym_for(U'é'), 0xe9u);
    EXPECT_EQ(xkb_keysym_for(U'😀'), 0x101f600u);
    for (const char32_t c : {U'a', U'é', U'Ж', U'€', U'扫', U'😀', U' '})
        EXPECT_EQ(xkb_keysym_to_utf32(xkb_keysym_for(c)), c) << static_cast<std::uint32_t>(c);
}

} // namespace
} // namespace ostrelle
