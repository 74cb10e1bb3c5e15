// The keymaps the Wayland poster uploads, read back the way a client reads them: with libxkbcommon.
#include "posters/wayland/wayland_keymap.h"

#include "posters/keysym_cases.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <ios>
#include <memory>
#include <vector>

namespace ostrelle {
namespace {

// A keymap as a client reads it, with the given modifiers down.
class ClientKeymap {
public:
    explicit ClientKeymap(const std::string& text, xkb_mod_mask_t modifiers = 0)
        : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref),
          keymap_(xkb_keymap_new_from_string(context_.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS),
                  xkb_keymap_unref),
          state_(keymap_ ? xkb_state_new(keymap_.get()) : nullptr, xkb_state_unref) {
        if (state_)
            xkb_state_update_mask(state_.get(), modifiers, 0, 0, 0, 0, 0);
    }
    // What the key of one evdev code gives: its keysym, and the character a client takes from it.
    Keysym keysym(std::uint32_t evdev_code) const {
        return state_ ? xkb_state_key_get_one_sym(state_.get(), evdev_code + XKB_EVDEV_OFFSET) : XKB_KEY_NoSymbol;
    }
    char32_t character(std::uint32_t evdev_code) const {
        return state_ ? xkb_state_key_get_utf32(state_.get(), evdev_code + XKB_EVDEV_OFFSET) : 0;
    }

private:
    std::unique_ptr<xkb_context, void (*)(xkb_context*)> context_;
    std::unique_ptr<xkb_keymap, void (*)(xkb_keymap*)> keymap_;
    std::unique_ptr<xkb_state, void (*)(xkb_state*)> state_;
};

TEST(Keymap, EachKeyGivesItsKeysymWhateverModifiersAreDown) {
    const std::vector<Keysym> keys{keysym_for(U'h'),  keysym_for(U'É'), keysym_for(U'Ж'),
                                   keysym_for(U'扫'), keysym_for(U'😀'), 0xff0d};
    const std::string text = keymap_text(keys);
    const ClientKeymap plain(text), shifted(text, 0x3);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto code = TYPING_KEYS[i];
        EXPECT_EQ(plain.keysym(code), keys[i]) << "key " << i;
        EXPECT_EQ(shifted.keysym(code), keys[i]) << "key " << i << " with Shift and Lock"; // no case change
    }
    EXPECT_EQ(plain.character(TYPING_KEYS[2]), U'Ж');
    EXPECT_EQ(plain.character(TYPING_KEYS[4]), U'😀');
    EXPECT_EQ(shifted.character(TYPING_KEYS[1]), U'É');
}

TEST(Keymap, TheFullestKeymapStaysWithinTheCodesEveryClientReads) {
    std::vector<Keysym> keys;
    for (char32_t c = 0x4e00; keys.size() < MAX_KEYMAP_KEYS; ++c)
        keys.push_back(keysym_for(c));
    const ClientKeymap client(keymap_text(keys));
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(client.keysym(TYPING_KEYS[i]), keys[i]) << "key " << i;
    EXPECT_LE(*std::max_element(TYPING_KEYS.begin(), TYPING_KEYS.end()) + XKB_EVDEV_OFFSET, 255u); // XWayland's last
    keys.push_back(keysym_for(U'a'));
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

// A client that reads keys with xkbcommon takes each character back from its keysym, and from its key in a keymap of
// ours (which names the keysyms in its text).
TEST(Keymap, EveryCharacterComesBackFromItsKeysymAndItsKey) {
    std::vector<char32_t> characters{U'é', U'Ж', U'扫'};
    for (const testing::KeysymCase& c : testing::KEYSYM_CASES)
        characters.push_back(c.character);
    std::vector<Keysym> keys;
    for (const char32_t character : characters) {
        keys.push_back(keysym_for(character));
        EXPECT_EQ(xkb_keysym_to_utf32(keys.back()), character) << std::hex << static_cast<std::uint32_t>(character);
    }
    const ClientKeymap client(keymap_text(keys));
    for (std::size_t i = 0; i < characters.size(); ++i)
        EXPECT_EQ(client.character(TYPING_KEYS[i]), characters[i])
            << std::hex << static_cast<std::uint32_t>(characters[i]);
}

} // namespace
} // namespace ostrelle
